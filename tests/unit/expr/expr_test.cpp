// The expression language on its own: operators, functions, comparison rules, binding and
// error messages.
#include "expr/expr.hpp"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "data/schema.hpp"

namespace kapor::expr {
namespace {

// Compiles expression texts against one small scope and checks the values, truth, break parts and
// errors that come back. The fixture fills an MCN record, gives the scope its address and binds
// three values. eval compiles and evaluates in one step; tests that change data keep the compiled
// expression and ask it again. Record fields are read when an expression runs while bound values
// are fixed when it is compiled, so the order of compile, setText and bind decides what a test
// sees.
class ExprTest : public ::testing::Test {
 protected:
  // The scope holds the address of mcn_, so a later setText shows in expressions already compiled.
  // DPTO is left unset here, and a test below relies on it reading as blank.
  ExprTest() : mcn_(data::table("MCN")) {
    mcn_.setText("ANO", "2024");
    mcn_.setText("MES", "3");
    mcn_.setText("TIPO", "DB");
    mcn_.setText("CCOSTO", "ADM01");
    mcn_.setReal("VALOR", 1500.5);
    scope_.addRecord("MCN", &mcn_);
    scope_.bind("glo:ano_a", Value::ofText("2024"));
    scope_.bind("GLO:MES_M", Value::ofText("03"));
    scope_.bind("glo:limite", Value::ofNumber(1000));
  }
  Value eval(const std::string& text) { return compile(text, scope_)->eval(); }

  data::Record mcn_;
  Scope scope_;
};

using Expected = std::variant<double, std::string>;

// The alternative held by want also states the kind of result: a double demands a number, a string
// demands a text. Comparisons yield the numbers 1 and 0, so truth is expected as 1.0 or 0.0.
struct Case {
  const char* text;
  Expected want;
};

TEST_F(ExprTest, OperatorsFunctionsAndComparisons) {
  // Two cases worth tracing: "1 = 1 OR 1 = 2 AND 1 = 2" is 1 because AND binds tighter, where
  // grouping from the left would give 0. In INSTRING the third argument is the step and the fourth
  // the start: 'b' in 'abcabc' with step 3 from 1 tries positions 1 and 4, both 'a', and gives 0.
  const std::vector<Case> cases = {
      // precedence and arithmetic
      {"1 + 2 * 3", 7.0},
      {"(1 + 2) * 3", 9.0},
      {"-2 * 3 + -(1)", -7.0},
      {"10 / 4", 2.5},
      {"1 / 0", 0.0},
      {"'a' & 1 + 2", std::string("a3")},
      {"1 = 1 OR 1 = 2 AND 1 = 2", 1.0},
      {"NOT 1 = 2", 1.0},
      {"not (1 = 1) or 2 = 3", 0.0},
      {"1 = 1 aNd 2 = 2", 1.0},
      // texts: trailing blanks ignored, leading ones and case are not
      {"'abc  ' = 'abc'", 1.0},
      {"' abc' = 'abc'", 0.0},
      {"'Abc' = 'abc'", 0.0},
      {"'Abc' ~= 'aBC  '", 1.0},
      {"'año' ~= 'AÑO'", 1.0},
      {"'abc' < 'abd'", 1.0},
      {"'10' < '9'", 1.0},
      {"'b' >= 'b ' AND 'b' <= 'b'", 1.0},
      {"'a' <> 'a '", 0.0},
      // a number on either side makes it a numeric comparison
      {"10 < '9'", 0.0},
      {"'03' = 3", 1.0},
      {"'3x' = 0", 1.0},
      {"MCN:VALOR > '1000'", 1.0},
      {"MCN:VALOR > glo:limite", 1.0},
      // names: fields and bound values, any case
      {"mcn:ano = GLO:ANO_A", 1.0},
      {"MCN:Mes = glo:mes_m", 0.0},
      {"MCN:Mes & '|' & MCN:VALOR", std::string("3|1500.5")},
      {"'it''s'", std::string("it's")},
      // functions
      {"CLIP('ab  ') & 'x'", std::string("abx")},
      {"upper('año') & Lower('ÁBC')", std::string("AÑOábc")},
      {"FORMAT(MCN:Mes,@n02) & FORMAT(3,@n02) & format('3x',@n02)", std::string("030300")},
      {"FORMAT(1234.5,@n10.2)", std::string("  1,234.50")},
      {"FORMAT('ab',@s5) & '|'", std::string("ab   |")},
      {"FORMAT(-0.001,@n6.2)", std::string("  0.00")},
      {"SUB('abcdef',2,3)", std::string("bcd")},
      {"SUB('añob',2,2)", std::string("ño")},
      {"SUB('abc',0,2) & '|' & SUB('abc',3,10) & '|' & SUB('abc',5,1) & SUB('abc',1,-1)",
       std::string("a|c|")},
      {"LEN('año') + LEN(MCN:CCOSTO)", 8.0},
      {"INSTRING('b','abcb')", 2.0},
      {"INSTRING('b','abcb',1,3)", 4.0},
      {"INSTRING('c','abcabc',3,3)", 3.0},
      {"INSTRING('b','abcabc',3,1)", 0.0},
      {"INSTRING('ñ','añoñ',1,3)", 4.0},
      {"INSTRING('','abc')", 0.0},
      {"NUMERIC('12.5') + NUMERIC(' -3 ') + NUMERIC('1e3') + NUMERIC(7)", 4.0},
      {"NUMERIC('12x') + NUMERIC('') + NUMERIC('.') + NUMERIC('1e')", 0.0},
      {"INT(-2.7) + INT(2.7)", 0.0},
      {"ROUND(2.675,2)", 2.68},
      {"ROUND(-2.5,0)", -3.0},
      {"ROUND(1234,-2)", 1200.0},
      {"ABS(-3) + ABS(MCN:VALOR)", 1503.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Value v = eval(c.text);
    if (auto* n = std::get_if<double>(&c.want)) {
      // A result of the wrong kind ends the whole test, since ASSERT returns from the function; a
      // wrong value is recorded and the remaining cases still run.
      ASSERT_FALSE(v.isText);
      EXPECT_DOUBLE_EQ(v.number, *n);
    } else {
      ASSERT_TRUE(v.isText);
      EXPECT_EQ(v.text, std::get<std::string>(c.want));
    }
  }
}

TEST_F(ExprTest, ConditionsOfTextsAreTrueWhenNotBlank) {
  EXPECT_TRUE(compile("MCN:CCOSTO", scope_)->test());
  EXPECT_FALSE(compile("'   '", scope_)->test());
  EXPECT_FALSE(compile("MCN:DPTO", scope_)->test());
  EXPECT_FALSE(compile("0", scope_)->test());
  // A fraction counts as true: the number is compared with zero without first being cut to an
  // integer.
  EXPECT_TRUE(compile("0.5", scope_)->test());
}

TEST_F(ExprTest, FieldsAreReadAtEvaluationAndBoundValuesAtCompilation) {
  auto e = compile("MCN:Ano = glo:ano_a", scope_);
  EXPECT_TRUE(e->test());
  mcn_.setText("ANO", "2023");
  EXPECT_FALSE(e->test());
  scope_.bind("GLO:ANO_A", Value::ofText("2023"));  // too late for e
  EXPECT_FALSE(e->test());
  // A fresh compile picks up the rebound "2023", which equals the record's year by now. The older
  // expression still compares against "2024".
  EXPECT_TRUE(compile("MCN:Ano = glo:ano_a", scope_)->test());
}

TEST_F(ExprTest, ASecondRecordIsReachedByItsPrefix) {
  data::Record cco(data::table("CCO"));
  cco.setText("CCOSTO", "ADM01");
  // The scope knows cco by address, so the record has to be added before the compile and stay
  // alive while the expression is used.
  scope_.addRecord("CCO", &cco);
  auto e = compile("CCO:CCOSTO = MCN:CCOSTO", scope_);
  EXPECT_TRUE(e->test());
  cco.setText("CCOSTO", "VTA");
  EXPECT_FALSE(e->test());
}

// The position counts from zero, and a fault at the end of the text has the text's length: "(1 +
// 2" reports 6. Positions quoted inside a message count from one, so the same case names its '('
// as position 1.
struct ErrorCase {
  std::string text;
  const char* message;
  std::size_t position;
};

// The user-classified report's default break joins account and NIT without a separator:
// as a tuple, account 2505 with NIT 01800100200 and account 250501 with NIT 800100200 are two
// groups, though both print "250501800100200".
TEST_F(ExprTest, ABreakOfConcatenatedPartsComparesThemAsATuple) {
  auto breaks = compile("clip(MCN:COD_CONTABLE) & clip(MCN:NIT)", scope_);
  mcn_.setText("COD_CONTABLE", "2505");
  mcn_.setText("NIT", "01800100200");
  // Both results are kept as strings before the fields change, because the same compiled
  // expression will read the second pair of values on its next call.
  const std::string printed = breaks->eval().asText();
  const std::string first = breaks->breakKey();
  EXPECT_EQ(breaks->breakParts(), (std::vector<std::string>{"2505", "01800100200"}));
  mcn_.setText("COD_CONTABLE", "250501");
  mcn_.setText("NIT", "800100200");
  EXPECT_EQ(breaks->eval().asText(), printed);
  EXPECT_NE(breaks->breakKey(), first);
  mcn_.setText("COD_CONTABLE", "2505");
  mcn_.setText("NIT", "01800100200");
  // With the first values restored the first key returns, so a key depends on the current field
  // values and not on the calls made before.
  EXPECT_EQ(breaks->breakKey(), first);

  // Parts are the operands of the whole chain, numbers in the text they add; an expression
  // that is no concatenation is its own one part.
  const std::vector<std::pair<const char*, std::vector<std::string>>> cases = {
      {"MCN:ANO & (MCN:MES & MCN:TIPO) & 1 + 1", {"2024", "3", "DB", "2"}},
      {"format(MCN:MES,@n02)", {"03"}},
      {"MCN:VALOR * 2", {"3001"}},
      {"'a' & 'b'", {"ab"}},  // constants fold into one
  };
  // Parentheses around a concatenation do not make it one part: MES and TIPO come out separately.
  // The sum 1 + 1 binds tighter than '&' and arrives as the single part "2".
  for (const auto& [text, parts] : cases) EXPECT_EQ(compile(text, scope_)->breakParts(), parts);
}

TEST_F(ExprTest, ErrorsSayWhatAndWhere) {
  // Wrong argument counts are placed at the function's name and an unclosed text at its opening
  // quote. In "x & SUB('a')" the count is reported although the unbound x stands before it, so the
  // error given is not always the leftmost one.
  const std::vector<ErrorCase> cases = {
      {"MCN:Nope = 1", "campo desconocido \"Nope\" de MCN", 0},
      {"MCN:Ano = glo:nada", "nombre desconocido \"glo:nada\"", 10},
      {"Ano = 1", "nombre desconocido \"Ano\"", 0},
      {"1 + FOO(1)", "función desconocida \"FOO\"", 4},
      {"CLIP(MCN:Ano, 2)", "CLIP lleva 1 argumento, no 2", 0},
      {"x & SUB('a')", "SUB lleva 3 argumentos, no 1", 4},
      {"INSTRING('a','b',1,1,1)", "INSTRING lleva 2 a 4 argumentos, no 5", 0},
      {"MCN:Ano = ", "se esperaba un valor y se encontró el final de la expresión", 10},
      {"MCN:Ano = glo:ano_a AND", "se esperaba un valor y se encontró el final de la expresión",
       23},
      {"AND 1", "falta un valor antes de \"AND\"", 0},
      {"(1 + 2",
       "falta ')' para cerrar el '(' de la posición 1; se encontró el final de la expresión", 6},
      {"1 + 2)", "sobra ')'", 5},
      {"CLIP(1 2)", "se esperaba ',' o ')' en los argumentos de CLIP; se encontró el número 2", 7},
      {"MCN:Ano = 'abc", "texto sin su comilla de cierre", 10},
      {"1 # 2", "carácter inesperado '#'", 2},
      {"1 ~ 2", "'~' debe ir seguido de '='", 2},
      {"1 \x01 2", "carácter inesperado '\\x01'", 2},
      {"1 \xff 2", "carácter inesperado '\\xff'", 2},
      {"FORMAT(MCN:Mes, @x9)", "formato no válido \"@x9\": el tipo debe ser 'n' o 's'", 16},
      {"FORMAT(MCN:Mes, MCN:Ano)", "FORMAT lleva como segundo argumento un formato como @n02", 16},
      {"@n02 = 1", "un formato como @n02 solo puede ser argumento de una función", 0},
      {"   ", "expresión vacía", 3},
      {std::string(300, '(') + "1" + std::string(300, ')'), "expresión demasiado anidada", 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      // Nothing is evaluated here: each fault has to surface while compiling. An exception of
      // another type is not caught below and fails the test.
      compile(c.text, scope_);
      ADD_FAILURE() << "no error";
    } catch (const ExprError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
      EXPECT_EQ(e.position(), c.position);
      EXPECT_EQ(e.source(), c.text);
    }
  }
}

// Neither text contains a parenthesis, so the depth limit has to cover chains of binary operators
// and runs of unary minus as well as nested '('.
TEST_F(ExprTest, LongChainsAreRefusedBeforeTheyGetTooDeep) {
  std::string chain = "1";
  for (int i = 0; i < 5000; ++i) chain += " + 1";
  EXPECT_THROW(compile(chain, scope_), ExprError);
  std::string negations(5000, '-');
  EXPECT_THROW(compile(negations + "1", scope_), ExprError);
}

TEST_F(ExprTest, DescribePutsACaretUnderTheFault) {
  try {
    compile("MCN:Año = 1", scope_);  // the lexer stops at the 'ñ'
    FAIL();
  } catch (const ExprError& e) {
    // The position is zero-based while the described one starts at 1: "MCN:A" fills 0 to 4, so the
    // 'ñ' is at 5 and is printed as position 6, with five blanks before the caret.
    EXPECT_EQ(e.position(), 5u);
    // The caret counts characters, not bytes: it stands under the 'ñ'.
    EXPECT_EQ(e.describe(),
              "carácter inesperado 'ñ' (posición 6):\n"
              "MCN:Año = 1\n"
              "     ^");
  }
  try {
    compile("format(MCN:Mes,@n02) = format(glo:mes,@n02)", scope_);
    FAIL();
  } catch (const ExprError& e) {
    // The description is cut at its two line breaks into message, source text and caret line.
    std::string d = e.describe();
    const std::string head = d.substr(0, d.find('\n'));
    d = d.substr(d.find('\n') + 1);
    const std::string source = d.substr(0, d.find('\n'));
    const std::string caret = d.substr(d.find('\n') + 1);
    EXPECT_EQ(head, "nombre desconocido \"glo:mes\" (posición 31):");
    EXPECT_EQ(source, "format(MCN:Mes,@n02) = format(glo:mes,@n02)");
    // The caret line is blanks followed by '^', so its size less one is the column. Here 30 blanks
    // lead to index 30, where "glo:mes" begins; the source is plain ASCII, so characters and bytes
    // agree.
    EXPECT_EQ(source.substr(caret.size() - 1, 7), "glo:mes");
    EXPECT_EQ(caret.back(), '^');
  }
}

}  // namespace
}  // namespace kapor::expr
