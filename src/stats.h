#pragma once
// Timing statistics: a tree of named sections, each with the wall-clock time spent in
// it, and its report (util's print_timings_to_log writes it to the debug log).

#include <string>
#include <vector>

namespace orvex {

struct TimingNode {
  std::string name;
  double time = 0;
  std::vector<TimingNode> children;
};

// Adds the time from construction to destruction to the child `name` of the current
// section (created in front of its siblings when new), which is current meanwhile.
class TimingScope {
 public:
  explicit TimingScope(const std::string& name);
  TimingScope(const TimingScope&) = delete;
  TimingScope& operator=(const TimingScope&) = delete;
  ~TimingScope();

 private:
  std::vector<size_t> saved_path_;
  double start_;
};

// Runs f timed as the section `name` and returns its result.
template <class F>
auto time_section(const std::string& name, F&& f) -> decltype(f()) {
  TimingScope scope(name);
  return f();
}
// The root "TOTAL"; its own time is filled in only by the report.
const TimingNode& timing_root();
// The report text: title, then the root (its time the sum of its children's) and every
// section below it, children sorted by time, largest first, each as
// "%-30s          %6.3f s\n" with two blanks of indent per level.
std::string timings_text(const std::string& title);
// Removes every section below the root.
void reset_timings();

}  // namespace orvex
