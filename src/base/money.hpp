#pragma once
// Sums of amounts that stay exact to the cent over millions of rows.
namespace kapor {

// Neumaier compensated sum.
class MoneySum {
 public:
  void add(double v);
  double value() const { return sum_ + comp_; }
  void reset() { sum_ = comp_ = 0; }

 private:
  double sum_ = 0;
  double comp_ = 0;
};

}  // namespace kapor
