#include "pack/block/binary_tree.h"

#include <algorithm>

#include "pack/block/match_length.h"

namespace drux::pack {
namespace {

// Reads a position's first 8 bytes at most (its hash), so positions this close to the
// frame's end are never filed.
constexpr std::uint32_t kTailMargin = 8;
// Two positions equal over this many bytes are not told apart: the walk stops there
// and drops both subtrees. Bounds the cost of filing a position inside a long run.
constexpr std::uint32_t kMaxCompare = 1u << 14;
// While filing, a match longer than kLongRepeat lets the next positions be skipped, up
// to kMaxSkip of them.
constexpr std::uint32_t kLongRepeat = 384;
constexpr std::uint32_t kMaxSkip = 192;

std::uint32_t bucketOf(const std::uint8_t* p, unsigned hashLog, unsigned minLength) {
  if (minLength == 3) return ((read32(p) << 8) * 2654435761u) >> (32 - hashLog);
  return minLength >= 5 ? hash5(p, hashLog) : hash4(p, hashLog);
}

// The walk shared by filing and finding. Returns the longest common run met.
template <bool kListMatches>
std::uint32_t walk(const TreeFinder& f, std::uint32_t position, std::uint32_t maxLength, FoundMatch* matches,
                   unsigned* count) {
  const std::uint8_t* const ip = f.base + position;
  const std::uint32_t frameLeft = static_cast<std::uint32_t>(std::min<std::ptrdiff_t>(f.frameEnd - ip, kMaxCompare));
  const std::uint8_t* const compareEnd = ip + frameLeft;
  const std::uint32_t bucket = bucketOf(ip, f.hashLog, f.minLength);
  std::uint32_t candidate = f.heads[bucket];
  f.heads[bucket] = position;
  // Positions are filed mostly one after another, and the heads, the roots' links and
  // the roots' bytes are far apart in memory: while this position's tree is walked,
  // fetch the head two positions ahead, and the root of the next position, whose head
  // was fetched a walk earlier.
  if (frameLeft > kTailMargin + 1) __builtin_prefetch(&f.heads[bucketOf(ip + 2, f.hashLog, f.minLength)]);
  if (frameLeft > kTailMargin) {
    const std::uint32_t nextRoot = f.heads[bucketOf(ip + 1, f.hashLog, f.minLength)];
    __builtin_prefetch(&f.links[2 * (nextRoot & f.linkMask)]);
    __builtin_prefetch(f.base + nextRoot);
  }

  std::uint32_t* smaller = &f.links[2 * (position & f.linkMask)];
  std::uint32_t* larger = smaller + 1;
  std::uint32_t smallerLength = 0;  // run every position left in the smaller side shares
  std::uint32_t largerLength = 0;
  const std::uint32_t lowest = position > f.window ? position - f.window : 1;
  std::uint32_t longest = 0;
  std::uint32_t listed = f.minLength - 1;
  // Each node links only to older positions; a link that does not is stale.
  std::uint32_t newer = position;
  for (unsigned budget = f.depth; budget > 0 && candidate >= lowest && candidate < newer; --budget) {
    std::uint32_t* const node = &f.links[2 * (candidate & f.linkMask)];
    const std::uint8_t* const match = f.base + candidate;
    // The walk goes on to one of the node's two children, which is known only once the
    // bytes are compared: fetching both children's links now overlaps their cache misses
    // with this comparison's.
    __builtin_prefetch(&f.links[2 * (node[0] & f.linkMask)]);
    __builtin_prefetch(&f.links[2 * (node[1] & f.linkMask)]);
    std::uint32_t length = std::min(smallerLength, largerLength);
    length += forwardMatchLength(ip + length, match + length, compareEnd);
    longest = std::max(longest, length);
    if constexpr (kListMatches) {
      const std::uint32_t usable = std::min(length, maxLength);
      if (usable > listed) {
        listed = usable;
        matches[(*count)++] = FoundMatch{usable, position - candidate};
      }
    }
    if (length == frameLeft) break;  // equal as far as we look: no order to keep
    newer = candidate;
    if (match[length] < ip[length]) {
      *smaller = candidate;
      smallerLength = length;
      smaller = node + 1;
      candidate = node[1];
    } else {
      *larger = candidate;
      largerLength = length;
      larger = node;
      candidate = node[0];
    }
  }
  *smaller = 0;
  *larger = 0;
  return longest;
}

}  // namespace

TreeFinder treeFinderFor(ParserState& state) {
  const auto linkCount = static_cast<std::uint32_t>(state.chainTable.size() / 2);
  const unsigned minLength = std::clamp(state.params.minMatch, 3u, 5u);
  return TreeFinder{state.frameStart,
                    state.frameEnd,
                    state.hashTable.data(),
                    state.chainTable.data(),
                    linkCount - 1,
                    state.hashLog,
                    minLength,
                    std::max(state.params.searchDepth, 1u),
                    std::min(state.maxDistance, linkCount - 1)};
}

void clearTree(ParserState& state) {
  std::fill(state.hashTable.begin(), state.hashTable.end(), 0u);
  state.nextToIndex = 0;
}

void fillTree(ParserState& state, const TreeFinder& finder, std::uint32_t position) {
  const auto frameSize = static_cast<std::uint32_t>(finder.frameEnd - finder.base);
  const std::uint32_t last = std::min(position, frameSize > kTailMargin ? frameSize - kTailMargin : 0);
  std::uint32_t p = std::max(state.nextToIndex, 1u);  // position 0 stands for an empty link
  while (p < last) {
    const std::uint32_t longest = walk<false>(finder, p, 0, nullptr, nullptr);
    p += longest > kLongRepeat ? std::min(kMaxSkip, longest - kLongRepeat) : 1;
  }
  state.nextToIndex = std::max(state.nextToIndex, position);
}

unsigned insertAndFind(ParserState& state, const TreeFinder& finder, std::uint32_t position, std::uint32_t maxLength,
                       FoundMatch* matches) {
  unsigned count = 0;
  if (position < state.nextToIndex) return 0;  // filed already: a second filing would break its tree
  if (position == 0 || finder.frameEnd - (finder.base + position) < static_cast<std::ptrdiff_t>(kTailMargin)) {
    state.nextToIndex = std::max(state.nextToIndex, position + 1);
    return 0;
  }
  walk<true>(finder, position, maxLength, matches, &count);
  state.nextToIndex = position + 1;
  return count;
}

}  // namespace drux::pack
