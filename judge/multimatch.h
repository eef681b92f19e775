// A set of byte strings searched for together in one pass over a text (an Aho-Corasick automaton):
// the list matchers use it so that a text meets every plain entry of a long list at once instead of
// one search per entry.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class TMultiMatcher {
 public:
  // Adds a needle with its id (ids need not be distinct or ordered). Empty needles are ignored.
  // Needles are copied. Add every needle before the first search.
  void Add(std::string_view needle, int id);
  bool Empty() const { return needles_.empty(); }

  // Calls found(id, start) for every occurrence of every needle in text, in the order of their ends;
  // found returns false to stop the search. Ids of equal needles are all reported.
  template <class Found>
  void Search(std::string_view text, Found found) const {
    if (needles_.empty()) return;
    Ready();
    int32_t state = 0;
    for (size_t i = 0; i < text.size(); ++i) {
      state = Next(state, static_cast<uint8_t>(text[i]));
      for (int32_t o = nodes_[state].output; o >= 0; o = outputs_[o].next) {
        const Needle& n = needles_[outputs_[o].needle];
        if (!found(n.id, i + 1 - n.length)) return;
      }
    }
  }

 private:
  struct Needle {
    uint32_t length;
    int id;
  };
  struct Output {
    int32_t needle;
    int32_t next;  // the next output of this node or of the nodes its failure chain reaches
  };
  struct Node {
    int32_t failure = 0;
    int32_t output = -1;  // first of the outputs reported at this node
    uint32_t firstEdge = 0, edgeCount = 0;
  };
  struct Edge {
    uint8_t byte;
    int32_t to;
  };

  int32_t Child(int32_t node, uint8_t byte) const;
  int32_t Next(int32_t state, uint8_t byte) const {
    for (;;) {
      if (state == 0) return root_[byte];
      const int32_t to = Child(state, byte);
      if (to >= 0) return to;
      state = nodes_[state].failure;
    }
  }
  void Ready() const {
    if (!built_) const_cast<TMultiMatcher*>(this)->Build();
  }
  void Build();

  std::vector<std::string> texts_;
  std::vector<Needle> needles_;
  std::vector<Node> nodes_;
  std::vector<Edge> edges_;
  std::vector<Output> outputs_;
  int32_t root_[256] = {};
  bool built_ = false;
};
