// libFuzzer target for the expression language: any bytes must compile or fail with an
// ExprError, and whatever compiles must evaluate and translate to SQL without fault.
//
// Input: the expression, then optionally "\n" and values for MCN:MES, MCN:CCOSTO and
// MCN:VALOR, one per line, so the evaluator meets odd field contents too.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/picture.hpp"
#include "data/record.hpp"
#include "data/schema.hpp"
#include "expr/expr.hpp"
#include "expr/nodes.hpp"
#include "expr/to_sql.hpp"

using namespace kapor;

namespace {

std::string_view line(std::string_view& rest) {
  auto nl = rest.find('\n');
  std::string_view l = rest.substr(0, nl);
  rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
  return l;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  std::string_view text = line(in);

  static const data::TableDef& mcnDef = data::table("MCN");
  data::Record mcn(mcnDef);
  mcn.setText("ANO", "2024");
  mcn.setText("MES", in.empty() ? std::string_view("3") : line(in));
  mcn.setText("CCOSTO", line(in));
  mcn.setReal("VALOR", textToNumber(line(in)));

  expr::Scope scope;
  scope.addRecord("MCN", &mcn);
  scope.bind("glo:ano_a", expr::Value::ofText("2024"));
  scope.bind("glo:mes_m", expr::Value::ofText("03"));
  scope.bind("glo:cmp_d", expr::Value::ofText("000100"));
  scope.bind("glo:cmp_h", expr::Value::ofText("000200"));
  scope.bind("glo:valor", expr::Value::ofNumber(-12.5));

  try {
    auto e = expr::compile(text, scope);
    expr::Value v = e->eval();
    (void)v.asText();
    (void)v.asNumber();
    (void)e->test();
    auto node = expr::detail::compileNode(text, scope);
    for (auto d : {data::Dialect::Sqlite, data::Dialect::Postgres}) {
      auto sql = expr::detail::toSql(*node, mcn, d);
      (void)sql;
    }
    // The translation restores the buffer it borrows.
    if (mcn.text("ANO") != "2024") __builtin_trap();
  } catch (const expr::ExprError& err) {
    (void)err.describe();
  }
  return 0;
}
