/*
 * Measures wall-clock time spent in named, nested sections and prints it as an indented tree. One
 * process-wide state holds the tree and the path to the section that is open now. Creating a
 * TimingScope goes one level down that path, and destroying it adds the elapsed seconds and goes
 * back up, so scopes must end in the reverse order of their creation. The report sorts a copy,
 * which leaves the live path valid.
 */
#include "stats.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace orvex {

namespace {

// The path holds indices, not pointers, because inserting a child can move its siblings in memory.
struct TimingState {
  TimingNode root{"TOTAL", 0, {}};
  std::vector<size_t> current;  // child indices from the root to the current node
};
TimingState& timing() {
  static TimingState s;
  return s;
}

TimingNode& node_at(const std::vector<size_t>& path) {
  TimingNode* n = &timing().root;
  for (size_t i : path) n = &n->children[i];
  return *n;
}

double now_seconds() {
  using clock = std::chrono::steady_clock;
  return std::chrono::duration<double>(clock::now().time_since_epoch()).count();
}

void sort_tree(TimingNode& n) {
  std::stable_sort(n.children.begin(), n.children.end(),
                   [](const TimingNode& a, const TimingNode& b) { return a.time > b.time; });
  for (auto& c : n.children) sort_tree(c);
}

void append_tree(std::string& out, const TimingNode& n, int depth) {
  std::string name(static_cast<size_t>(depth) * 2, ' ');
  name += n.name;
  // "%-30s          %6.3f s\n"
  out += name;
  if (name.size() < 30) out.append(30 - name.size(), ' ');
  char seconds[64];
  std::snprintf(seconds, sizeof seconds, "%6.3f", n.time);
  out += "          ";
  out += seconds;
  out += " s\n";
  for (const auto& c : n.children) append_tree(out, c, depth + 1);
}

}  // namespace

// New children go in front, as the most recently created section.
TimingScope::TimingScope(const std::string& name) : saved_path_(timing().current) {
  TimingNode& parent = node_at(saved_path_);
  auto it = std::find_if(parent.children.begin(), parent.children.end(),
                         [&](const TimingNode& c) { return c.name == name; });
  size_t index;
  if (it == parent.children.end()) {
    // This shifts the siblings' indices, but the open path ends at the parent and runs through
    // none of them.
    parent.children.insert(parent.children.begin(), TimingNode{name, 0, {}});
    index = 0;
  } else {
    index = static_cast<size_t>(it - parent.children.begin());
  }
  timing().current.push_back(index);
  start_ = now_seconds();
}

TimingScope::~TimingScope() {
  node_at(timing().current).time += now_seconds() - start_;
  timing().current = saved_path_;
}

const TimingNode& timing_root() { return timing().root; }

std::string timings_text(const std::string& title) {
  TimingNode root = timing().root;
  root.time = 0;
  // Only direct children count, since a section's time already includes its nested sections: 3 s
  // with a 2 s child inside adds 3, not 5.
  for (const auto& c : root.children) root.time += c.time;
  sort_tree(root);
  std::string out = title;
  append_tree(out, root, 0);
  return out;
}

void reset_timings() {
  timing().root.children.clear();
  timing().current.clear();
}

}  // namespace orvex
