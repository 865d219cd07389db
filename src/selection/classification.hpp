#pragma once
// What the classification window knows apart from its controls: the posting sources and the
// report kinds of each, the dimensions it offers, the statement it builds from the selection
// and the ranges, and which classified report serves a source and kind.
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "frame/classification.hpp"
#include "state/globals.hpp"

namespace kapor {
class Suite;
}

namespace kapor::selection {

// "Nomina", "Definitivas", ... in the drop list's order.
const std::vector<std::string>& classificationSources();
// The report kinds offered for a source, as the drop list gets them ("A|B|C").
std::string reportKinds(std::string_view source);
// The code of a source in MCN:TIPO_PPR ("Parafiscales" -> "P"); blank for any other text.
std::string sourceCode(std::string_view source);

struct Dimension {
  const char* name;   // QCL:CLASIFICA
  const char* field;  // QCL:CAMPO
};
// The dimensions offered for a source. `byPayroll` is GLO:NOMINA; `companies` is true when one
// of the configuration variables "Tnlg:GenEmpss" and "Mcn:TipTercero" says "S".
std::vector<Dimension> dimensions(std::string_view source, bool byPayroll, bool companies);
// The dimension list as fresh queue entries: priority 0, no range.
void fillDimensions(ClassificationQueue& q, std::string_view source, bool byPayroll,
                    bool companies);

// The width of GLO:FILTRADO, GLO:ORDEN and GLO:SENTENCIA.
inline constexpr std::size_t kStatementWidth = 10039;

// A statement longer than its buffer: refused rather than cut and run.
class StatementTooLong : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct ClassificationStatement {
  std::string filtrado;   // the conditions, field names with a colon (MCN:CCOSTO)
  std::string orden;      // the ORDER BY list, with a colon
  std::string sentencia;  // the whole statement, field names with a full stop
  int usedRanges = 0;
};
// Builds the statement from the selection's period, source and kind and the used entries of
// the queue, in queue order. Every value reaches it as the suite's SQL literal. Throws
// StatementTooLong when one of the three texts would not fit its buffer.
ClassificationStatement buildClassificationStatement(const GlobalSelection& sel,
                                                     const ClassificationQueue& qcl, Suite& suite);

// Table prefixes written "MCN:CCOSTO" become "MCN.CCOSTO"; a ":" inside a quoted literal
// ('...', quotes doubled inside) is a value and stays as it is.
std::string colonsToDots(std::string_view statement);

// The classified report for a source and kind; empty when the combination has none.
std::string classifiedReport(std::string_view source, std::string_view kind);

// A range as a script or the command line states it: "CCosto=100..199", "Area=A1..",
// "Empleado=1001".
struct RangeArgument {
  std::string dimension;
  std::string desde, hasta;
};
// Throws std::invalid_argument for a text without "=" or without a dimension.
RangeArgument parseRangeArgument(std::string_view text);
// Gives the ranges to the queue's dimensions in the order given (priorities 1, 2, ...), as the
// range form would store them, and sorts the queue. A dimension the queue does not offer is an
// error naming the ones it does; a dimension given twice is an error too.
void applyRanges(ClassificationQueue& q, const std::vector<RangeArgument>& ranges);

// What the range form stores for a range: a blank "Hasta" reaches every code; a "Hasta" below
// "Desde" is raised to it.
inline const std::string kOpenRangeEnd(20, '9');

}  // namespace kapor::selection
