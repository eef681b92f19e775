/*
 * Builds an Aho–Corasick automaton over byte strings so that many needles can be searched in one
 * pass. Add queues each needle with its id and marks the automaton stale, and Build must run again
 * before the tables are used. Build turns the queued needles into a trie, then lays it out as
 * sorted flat edge ranges per node plus a 256-entry table for the root. It finishes with failure
 * links and output chains. Child is the edge lookup Build uses for nodes other than the root.
 */
#include "judge/multimatch.h"

#include <algorithm>
#include <deque>

void TMultiMatcher::Add(std::string_view needle, int id) {
  // An empty needle is dropped, so no needle ends at the root.
  if (needle.empty()) return;
  texts_.emplace_back(needle);
  // Index k is shared by texts_ and needles_, and Build's ends and outputs_ refer to it.
  needles_.push_back({static_cast<uint32_t>(needle.size()), id});
  built_ = false;
}

int32_t TMultiMatcher::Child(int32_t node, uint8_t byte) const {
  const Node& n = nodes_[node];
  const Edge* first = edges_.data() + n.firstEdge;
  const Edge* last = first + n.edgeCount;
  // Build sorts each node's edges by byte, so few edges are scanned and more are binary-searched.
  if (n.edgeCount <= 8) {
    for (const Edge* e = first; e != last; ++e)
      if (e->byte == byte) return e->to;
    return -1;
  }
  const Edge* e = std::lower_bound(first, last, byte, [](const Edge& a, uint8_t b) { return a.byte < b; });
  return e != last && e->byte == byte ? e->to : -1;
}

void TMultiMatcher::Build() {
  // The trie, with its edges per node gathered first and laid out sorted afterwards.
  std::vector<std::vector<Edge>> children(1);
  std::vector<std::vector<int32_t>> ends(1);
  for (size_t k = 0; k < texts_.size(); ++k) {
    int32_t node = 0;
    for (char c : texts_[k]) {
      const uint8_t b = static_cast<uint8_t>(c);
      int32_t to = -1;
      for (const Edge& e : children[node])
        if (e.byte == b) to = e.to;
      if (to < 0) {
        to = static_cast<int32_t>(children.size());
        children[node].push_back({b, to});
        children.emplace_back();
        ends.emplace_back();
      }
      node = to;
    }
    // Duplicate needles reach the same node, and each index is kept.
    ends[node].push_back(static_cast<int32_t>(k));
  }
  nodes_.assign(children.size(), Node{});
  edges_.clear();
  for (size_t n = 0; n < children.size(); ++n) {
    auto& list = children[n];
    std::sort(list.begin(), list.end(), [](const Edge& a, const Edge& b) { return a.byte < b.byte; });
    nodes_[n].firstEdge = static_cast<uint32_t>(edges_.size());
    nodes_[n].edgeCount = static_cast<uint32_t>(list.size());
    edges_.insert(edges_.end(), list.begin(), list.end());
  }
  std::fill(std::begin(root_), std::end(root_), 0);
  // Node 0 is never a child, so 0 in root_ means no edge.
  for (const Edge& e : children[0]) root_[e.byte] = e.to;

  // Failure links breadth first, so a node's failure target (shallower) is complete before it; the
  // outputs of a node are its own needles followed by those of its failure target.
  outputs_.clear();
  std::deque<int32_t> queue;
  for (const Edge& e : children[0]) queue.push_back(e.to);
  while (!queue.empty()) {
    const int32_t node = queue.front();
    queue.pop_front();
    Node& n = nodes_[node];
    int32_t chain = nodes_[n.failure].output;
    // Pushing in reverse keeps indices ascending: for ends {2,5}, 5 is pushed and then 2, so the
    // chain reads 2, 5, then the failure target's outputs.
    for (auto k = ends[node].rbegin(); k != ends[node].rend(); ++k) {
      outputs_.push_back({*k, chain});
      chain = static_cast<int32_t>(outputs_.size() - 1);
    }
    n.output = chain;
    for (const Edge& e : children[node]) {
      int32_t f = n.failure;
      int32_t to = -1;
      for (;;) {
        to = f == 0 ? root_[e.byte] : Child(f, e.byte);
        if (to >= 0 || f == 0) break;
        f = nodes_[f].failure;
      }
      // With no root edge, to is -1 or 0, and either falls back to the root.
      nodes_[e.to].failure = to > 0 ? to : 0;
      queue.push_back(e.to);
    }
  }
  built_ = true;
}
