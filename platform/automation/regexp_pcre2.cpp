#include "platform/automation/regexp_pcre2.h"

#include "platform/automation/automation.h"
#include "platform/automation/internal/pattern_shape.h"

#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

#include <locale.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <limits>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace qelvaro::platform {
namespace regexp_internal {

// The compiled form of one pattern with one set of options.
struct Program {
  pcre2_code* code = nullptr;
  // The code starts with the attempt callout (kAttemptPrefix), which lets
  // Search tell the start positions apart; calloutEnd is its pattern position.
  bool counted = false;
  std::size_t calloutEnd = 0;
  // Line-scan points (internal/pattern_shape.h) carry callouts 1 .. points;
  // the first chainPoints of them are reached through single units alone.
  std::uint32_t points = 0;
  std::uint32_t chainPoints = 0;
  bool jit = false;
  std::uint32_t groups = 0;
  // \G may occur: every run of a search passes the offset where the search
  // for the match began, also when it looks only from a later start.
  bool searchStartMatters = false;
  // The pattern alone, beside a counted code, for the first try at each
  // stretch of the subject (see Search); null when it may not stand in for
  // the counted code (backtracking verbs can make the start-up
  // optimisations, which the two codes do not share, change the result).
  pcre2_code* fast = nullptr;
  // The fast code runs as JIT code: pcre2_jit_match may run it directly.
  bool fastJit = false;

  Program() = default;
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;
  ~Program() {
    pcre2_code_free(code);
    pcre2_code_free(fast);
  }
};

// Per match: start, end, then start and end of every group (kUnset when the
// group took no part), kept in blocks of fixed size so that growing never
// moves what is stored.
struct CollectionData {
  static constexpr std::size_t kBlockValues = 16384;

  std::shared_ptr<const void> owner;  // keeps subject alive
  std::u16string_view subject;
  std::uint32_t groups = 0;
  std::size_t count = 0;
  std::vector<std::unique_ptr<std::uint32_t[]>> blocks;
  bool truncated = false;

  // A block holds a power of two of matches, at most kBlockValues values
  // (at least one match), so that a match is found without dividing.
  // (SetGroups keeps it in step with groups.)
  unsigned blockShift = static_cast<unsigned>(std::bit_width(kBlockValues / 2) - 1);

  void SetGroups(std::uint32_t n) {
    groups = n;
    blockShift = static_cast<unsigned>(
        std::bit_width(std::max<std::size_t>(1, kBlockValues / Stride())) - 1);
  }
  std::size_t Stride() const { return 2 * (std::size_t{groups} + 1); }
  std::size_t BlockMatches() const { return std::size_t{1} << blockShift; }
  std::size_t StoredValues() const { return count * Stride(); }
  const std::uint32_t* At(std::size_t index) const {
    return blocks[index >> blockShift].get() + (index & (BlockMatches() - 1)) * Stride();
  }
  std::uint32_t* Append() {
    if ((count & (BlockMatches() - 1)) == 0) {
      blocks.push_back(std::make_unique_for_overwrite<std::uint32_t[]>(BlockMatches() * Stride()));
    }
    std::uint32_t* slot = blocks.back().get() + (count & (BlockMatches() - 1)) * Stride();
    ++count;
    return slot;
  }
};

}  // namespace regexp_internal

namespace {

using regexp_internal::CollectionData;
using regexp_internal::Program;

constexpr std::uint32_t kUnset = std::numeric_limits<std::uint32_t>::max();

// Every attempt of a counted program enters this callout first. Its number
// and its position in the pattern tell it apart from callouts of the
// pattern's own.
constexpr std::u16string_view kAttemptPrefix = u"(?C255)(?:";
constexpr std::uint32_t kAttemptCalloutNumber = 255;
constexpr std::size_t kAttemptCalloutEnd = 7;  // just after "(?C255)"
// Closes the wrapper; \E ends a \Q run left open at the end of the pattern
// and is ignored otherwise.
constexpr std::u16string_view kAttemptSuffix = u"\\E)";
// Line-scan points beyond this many are left without a memo.
constexpr std::size_t kMaxPoints = 200;

// Character tables of the C locale with the Latin-1 letters paired for
// case-insensitive matching (lower-case and case-flip tables only; \w and
// the POSIX classes stay ASCII). The tables are made under the C locale
// whatever locale the program has set. Null (PCRE2's built-in C tables) when
// they cannot be made.
const std::uint8_t* Latin1Tables() {
  static const std::vector<std::uint8_t> tables = [] {
    std::uint32_t length = 0;
    pcre2_config(PCRE2_CONFIG_TABLES_LENGTH, &length);
    locale_t c = newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(nullptr));
    if (c == static_cast<locale_t>(nullptr)) return std::vector<std::uint8_t>();
    locale_t previous = uselocale(c);
    const std::uint8_t* made = pcre2_maketables(nullptr);
    uselocale(previous);
    freelocale(c);
    if (made == nullptr) return std::vector<std::uint8_t>();
    std::vector<std::uint8_t> copy;
    // Layout: lower-case table, case-flip table, class bits, type table.
    if (length >= 512) copy.assign(made, made + length);
    pcre2_maketables_free(nullptr, made);
    if (copy.empty()) return copy;
    std::uint8_t* lower = copy.data();      // lcc: 256 entries
    std::uint8_t* flip = copy.data() + 256; // fcc: 256 entries
    for (int upper = 0xC0; upper <= 0xDE; ++upper) {
      if (upper == 0xD7) continue;  // the multiplication sign
      int low = upper + 0x20;
      lower[upper] = static_cast<std::uint8_t>(low);
      flip[upper] = static_cast<std::uint8_t>(low);
      flip[low] = static_cast<std::uint8_t>(upper);
    }
    return copy;
  }();
  return tables.empty() ? nullptr : tables.data();
}

struct CompileContext {
  pcre2_compile_context* context = pcre2_compile_context_create(nullptr);
  explicit CompileContext(std::size_t patternUnits) {
    if (context == nullptr) return;
    pcre2_set_character_tables(context, Latin1Tables());
    pcre2_set_newline(context, PCRE2_NEWLINE_LF);
    // Room for the wrapper and the point callouts.
    pcre2_set_max_pattern_length(context, patternUnits + 4096);
  }
  ~CompileContext() { pcre2_compile_context_free(context); }
  CompileContext(const CompileContext&) = delete;
  CompileContext& operator=(const CompileContext&) = delete;
};

pcre2_code* CompileText(std::u16string_view text, std::uint32_t options, CompileContext& cc) {
  int error = 0;
  PCRE2_SIZE errorOffset = 0;
  return pcre2_compile(reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), options, &error,
                       &errorOffset, cc.context);
}

std::uint32_t CaptureCount(const pcre2_code* code) {
  std::uint32_t count = 0;
  pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &count);
  return count;
}

// The pattern with the attempt callout in front (after its leading settings)
// and a point callout before every line-scan point; null unless it compiles
// to as many groups as the pattern alone.
pcre2_code* CompileCounted(std::u16string_view pattern, std::size_t lead,
                           const std::vector<std::size_t>& points, std::uint32_t groups,
                           std::uint32_t options, CompileContext& cc) {
  std::u16string wrapped;
  wrapped.reserve(pattern.size() + kAttemptPrefix.size() + kAttemptSuffix.size() +
                  8 * points.size());
  wrapped.append(pattern.substr(0, lead));
  wrapped.append(kAttemptPrefix);
  std::size_t copied = lead;
  for (std::size_t k = 0; k < points.size(); ++k) {
    wrapped.append(pattern.substr(copied, points[k] - copied));
    std::string number = std::to_string(k + 1);
    wrapped.append(u"(?C");
    wrapped.append(number.begin(), number.end());
    wrapped.push_back(u')');
    copied = points[k];
  }
  wrapped.append(pattern.substr(copied));
  wrapped.append(kAttemptSuffix);
  pcre2_code* code = CompileText(wrapped, options, cc);
  if (code != nullptr && CaptureCount(code) != groups) {
    pcre2_code_free(code);
    code = nullptr;
  }
  return code;
}

std::shared_ptr<const Program> Compile(std::u16string_view source, bool ignoreCase,
                                       bool multiline, bool allowJit) {
  if (source.size() > kMaxPatternUnits) return nullptr;
  const regexp_internal::PreparedPattern prepared = regexp_internal::PreparePattern(source);
  const std::u16string_view pattern = prepared.text;
  // With Multiline, ^ also matches after a line feed that ends the subject.
  std::uint32_t options = PCRE2_ALT_BSUX | PCRE2_MATCH_UNSET_BACKREF | PCRE2_ALLOW_EMPTY_CLASS |
                          PCRE2_NEVER_UTF | PCRE2_NEVER_UCP | PCRE2_ALT_CIRCUMFLEX;
  if (ignoreCase) options |= PCRE2_CASELESS;
  options |= multiline ? PCRE2_MULTILINE : PCRE2_DOLLAR_ENDONLY;
  // Beyond the plain forms (internal/pattern_shape.h) PCRE2's start-up
  // optimisations can miss matches: every start position is tried. This
  // also keeps the pattern alone and the counted code (whose wrapper changes
  // what the optimisations see) to the same matches.
  if (!prepared.plain) options |= PCRE2_NO_START_OPTIMIZE;
  CompileContext cc(pattern.size());
  if (cc.context == nullptr) return nullptr;

  // The pattern alone decides whether it is valid and how many groups it has;
  // the wrapped form is used only when it agrees.
  pcre2_code* plain = CompileText(pattern, options, cc);
  if (plain == nullptr) return nullptr;
  auto program = std::make_shared<Program>();
  program->groups = CaptureCount(plain);
  program->searchStartMatters = prepared.searchStartMatters;

  const std::size_t lead = regexp_internal::LeadingSettingsLength(pattern);
  std::vector<std::size_t> points;
  // Leading settings may change what the dot matches: no points then.
  if (lead == 0) points = regexp_internal::LineScanPoints(pattern);
  if (points.size() > kMaxPoints) points.resize(kMaxPoints);
  pcre2_code* counted = CompileCounted(pattern, lead, points, program->groups, options, cc);
  if (counted == nullptr && !points.empty()) {
    points.clear();
    counted = CompileCounted(pattern, lead, points, program->groups, options, cc);
  }
  if (counted != nullptr) {
    program->code = counted;
    program->counted = true;
    program->calloutEnd = lead + kAttemptCalloutEnd;
    program->points = static_cast<std::uint32_t>(points.size());
    program->chainPoints =
        static_cast<std::uint32_t>(regexp_internal::LiteralChainPoints(pattern, points));
    if (pattern.find(u"(*", lead) == std::u16string_view::npos) {
      program->fast = plain;
    } else {
      pcre2_code_free(plain);
    }
  } else {
    program->code = plain;
  }
  // PCRE2's JIT code is used for the plain forms only; beyond them it does
  // not always match as the interpreter does.
  if (allowJit && prepared.plain) {
    program->jit = pcre2_jit_compile(program->code, PCRE2_JIT_COMPLETE) == 0;
    if (program->fast != nullptr) {
      program->fastJit = pcre2_jit_compile(program->fast, PCRE2_JIT_COMPLETE) == 0;
    }
  }
  return program;
}

// What the callouts see of the search in progress: the attempt under way
// and, for the line-scan points, the stretches from which the rest of the
// pattern is known to fail.
struct AttemptMeter {
  enum class Mode { kScan, kSingle };

  struct Point {
    bool pending = false;       // arrived at pendingAt, outcome not known yet
    PCRE2_SIZE pendingAt = 0;
    PCRE2_SIZE deadFrom = 1;    // the rest fails from every position in
    PCRE2_SIZE deadUntil = 0;   // [deadFrom, deadUntil] (empty at first)
  };

  Mode mode = Mode::kScan;
  PCRE2_SIZE current = PCRE2_UNSET;  // start of the attempt under way
  PCRE2_SIZE skipBelow = 0;          // starts before this one fail at once
  PCRE2_SIZE target = 0;             // kSingle: the one start allowed
  std::size_t calloutEnd = 0;        // pattern position of the attempt callout
  std::size_t chainPoints = 0;       // points [0, chainPoints) are in a literal chain
  bool movedOn = false;              // the attempt failed; the search goes on at movedTo
  PCRE2_SIZE movedTo = 0;
  std::u16string_view subject;
  std::vector<Point> points;

  // Everything after points [from, end) has been backtracked over: each
  // pending arrival there failed, and so fails its whole line stretch.
  void Fail(std::size_t from) {
    for (std::size_t k = from; k < points.size(); ++k) {
      Point& point = points[k];
      if (!point.pending) continue;
      point.pending = false;
      std::size_t lineEnd = subject.find(u'\n', point.pendingAt);
      point.deadFrom = point.pendingAt;
      point.deadUntil = lineEnd == std::u16string_view::npos ? subject.size() : lineEnd;
    }
  }
  // A call ended without telling which arrivals failed.
  void Forget() {
    for (Point& point : points) point.pending = false;
  }
};

int OnPoint(AttemptMeter& meter, std::size_t index, PCRE2_SIZE position) {
  // Reaching a point again means everything from it on was backtracked over.
  meter.Fail(index);
  AttemptMeter::Point& point = meter.points[index];
  if (position >= point.deadFrom && position <= point.deadUntil) {
    // Known to fail. A point of the literal chain past its first is reached
    // again in this attempt only further along this stretch: no arrival
    // there can lead to a match, and neither can the attempt. It ends now
    // instead of after its earlier repetitions have run to the line's end;
    // the arrivals still pending fail with it.
    if (index == 0 || index >= meter.chainPoints) return 1;
    meter.Fail(0);
    meter.movedOn = true;
    meter.movedTo = meter.current + 1;
    return PCRE2_ERROR_CALLOUT;
  }
  point.pending = true;
  point.pendingAt = position;
  return 0;
}

int OnCallout(pcre2_callout_block* block, void* data) {
  auto& meter = *static_cast<AttemptMeter*>(data);
  if (block->callout_string != nullptr) return 0;
  if (block->callout_number >= 1 && block->callout_number <= meter.points.size()) {
    return OnPoint(meter, block->callout_number - 1, block->current_position);
  }
  if (block->callout_number != kAttemptCalloutNumber ||
      block->pattern_position != meter.calloutEnd) {
    return 0;  // a callout of the pattern's own: carry on
  }
  if (block->start_match == meter.current) return 0;  // the pattern recursing into itself
  // A new start: the attempt before it failed.
  meter.Fail(0);
  // A run that passes an earlier offset than it looks from (for \G) skips
  // the starts before: they were tried already.
  if (block->start_match < meter.skipBelow) return 1;
  if (meter.mode == AttemptMeter::Mode::kSingle) {
    if (meter.current == PCRE2_UNSET && block->start_match == meter.target) {
      meter.current = block->start_match;
      return 0;
    }
    // The attempt at the target failed and the search went on to this start
    // (the next one, or where a (*SKIP) sent it).
    meter.movedOn = true;
    meter.movedTo = block->start_match;
    return PCRE2_ERROR_CALLOUT;
  }
  meter.current = block->start_match;
  return 0;
}

// A JIT stack for one search. Making one maps memory, and its first use
// faults a page in: a few microseconds, which a small page's whole search
// would pay every time. So each thread keeps the last one given back; a
// search takes it when its size fits, and one that runs while another is
// under way on the thread (from the execute hook) makes its own. A kept
// stack keeps the pages a deep search touched, at most its size
// (ExecuteLimits::jitStackBytes), until the thread ends.
class JitStackLease {
 public:
  explicit JitStackLease(std::size_t maxBytes) {
    Kept& kept = Slot();
    if (kept.stack != nullptr && kept.maxBytes == maxBytes) {
      stack_ = std::exchange(kept.stack, nullptr);
    } else {
      stack_ = pcre2_jit_stack_create(std::min<std::size_t>(32 * 1024, maxBytes), maxBytes,
                                      nullptr);
    }
    maxBytes_ = maxBytes;
  }
  ~JitStackLease() {
    if (stack_ == nullptr) return;
    Kept& kept = Slot();
    if (kept.stack == nullptr) {
      kept.stack = stack_;
      kept.maxBytes = maxBytes_;
    } else {
      pcre2_jit_stack_free(stack_);
    }
  }
  JitStackLease(const JitStackLease&) = delete;
  JitStackLease& operator=(const JitStackLease&) = delete;

  pcre2_jit_stack* get() const { return stack_; }

 private:
  struct Kept {
    pcre2_jit_stack* stack = nullptr;
    std::size_t maxBytes = 0;
    ~Kept() { pcre2_jit_stack_free(stack); }
  };
  static Kept& Slot() {
    thread_local Kept kept;
    return kept;
  }

  pcre2_jit_stack* stack_ = nullptr;
  std::size_t maxBytes_ = 0;
};

// Match-time resources of one search; freed together.
class Matcher {
 public:
  Matcher(const Program& program, const ExecuteLimits& limits)
      : code_(program.code),
        fast_(program.fast),
        fastJit_(program.fastJit),
        data_(pcre2_match_data_create_from_pattern(program.code, nullptr)),
        context_(pcre2_match_context_create(nullptr)) {
    if (!Usable()) return;
    pcre2_set_heap_limit(context_, static_cast<std::uint32_t>(std::min<std::size_t>(
                                       limits.heapBytes / 1024, UINT32_MAX)));
    if (program.jit) {
      // Without a stack of its own the JIT uses a small default one.
      stack_.emplace(limits.jitStackBytes);
      if (stack_->get() != nullptr) pcre2_jit_stack_assign(context_, nullptr, stack_->get());
    }
    counted_ = program.counted;
    meter_.calloutEnd = program.calloutEnd;
    meter_.chainPoints = program.chainPoints;
    meter_.points.resize(program.points);
  }
  ~Matcher() {
    pcre2_match_context_free(context_);
    pcre2_match_data_free(data_);
  }
  Matcher(const Matcher&) = delete;
  Matcher& operator=(const Matcher&) = delete;

  bool Usable() const { return data_ != nullptr && context_ != nullptr; }
  AttemptMeter& Meter() { return meter_; }

  bool HasFast() const { return fast_ != nullptr; }

  // The fast code from start on, every start position with the allowance
  // `limit` (PCRE2's match limit counts per start position); no callouts.
  int RunFast(std::u16string_view subject, std::size_t start, std::uint64_t limit) {
    SetLimit(limit);
    pcre2_set_callout(context_, nullptr, nullptr);
    // The fast code has no settings of its own ((*...) keeps a pattern from
    // having fast code), so the JIT code may be entered without the checks
    // of pcre2_match, which would enter it just the same.
    const auto* units = reinterpret_cast<PCRE2_SPTR>(subject.data());
    if (fastJit_) return pcre2_jit_match(fast_, units, subject.size(), start, 0, data_, context_);
    return pcre2_match(fast_, units, subject.size(), start, 0, data_, context_);
  }

  // The code from offset on, attempts before meter.skipBelow failing at once.
  int Run(std::u16string_view subject, std::size_t offset, std::uint64_t limit) {
    SetLimit(limit);
    if (counted_) pcre2_set_callout(context_, OnCallout, &meter_);
    meter_.current = PCRE2_UNSET;
    meter_.movedOn = false;
    meter_.subject = subject;
    meter_.Forget();
    // pcre2_match runs the JIT code when there is some; unlike
    // pcre2_jit_match it also honours settings such as (*NOTEMPTY).
    int rc = pcre2_match(code_, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(),
                         offset, 0, data_, context_);
    if (rc == PCRE2_ERROR_NOMATCH) meter_.Fail(0);
    return rc;
  }
  const PCRE2_SIZE* Ovector() const { return pcre2_get_ovector_pointer(data_); }

 private:
  void SetLimit(std::uint64_t limit) {
    pcre2_set_match_limit(context_, static_cast<std::uint32_t>(
                                        std::min<std::uint64_t>(limit, UINT32_MAX)));
  }

  const pcre2_code* code_;
  const pcre2_code* fast_;
  bool fastJit_;
  bool counted_ = false;
  pcre2_match_data* data_;
  pcre2_match_context* context_;
  std::optional<JitStackLease> stack_;
  AttemptMeter meter_;
};

// Runs the program over subject, calling found(ovector) for every match in
// order; found returns false to stop. Returns true when the search ran to its
// natural end, false when it was cut short.
//
// Work: each stretch from where the search stands to the next match is tried
// first with the fast code (no callouts), every start position in it with the
// first allowance (stepsPerAttempt). When a start needs more, the stretch is
// searched again with the counted code: every start position once more with
// the first allowance, and an attempt that needs more is run again at its
// position alone with eight times the allowance, and so on, each run paid in
// full from the budget (stepsPerUnit * (n + 1) + baseSteps). When the budget
// cannot pay for a larger run the search ends. So no start position is tried
// more than twice with the first allowance.
std::atomic<void (*)()> g_executeHook{nullptr};

// Matches between two calls of the execute hook.
constexpr std::uint32_t kMatchesPerHookCall = 64;

template <typename Found>
bool Search(const Program& program, std::u16string_view subject, bool global,
            const ExecuteLimits& limits, Found&& found) {
  Matcher matcher(program, limits);
  if (!matcher.Usable()) return false;
  const std::size_t n = subject.size();
  std::uint64_t budget = std::uint64_t{limits.stepsPerUnit} * (n + 1) + limits.baseSteps;
  const std::uint64_t firstAllowance = std::max<std::uint32_t>(limits.stepsPerAttempt, 1);
  AttemptMeter& meter = matcher.Meter();

  // One run of the counted code looking from `from` on. The offset passed
  // is where the search for this match began when \G may depend on it; the
  // starts skipped to reach `from` are paid from the budget.
  auto run = [&](std::size_t origin, std::size_t from, std::uint64_t limit) -> int {
    std::size_t offset = from;
    meter.skipBelow = 0;
    if (program.searchStartMatters && from > origin) {
      if (budget < from - origin) return PCRE2_ERROR_MATCHLIMIT;
      budget -= from - origin;
      offset = origin;
      meter.skipBelow = from;
    }
    return matcher.Run(subject, offset, limit);
  };

  // The next match from origin on with the counted code: rc as pcre2_match
  // gives it, PCRE2_ERROR_MATCHLIMIT when the budget ran out.
  auto counted = [&](std::size_t origin) -> int {
    std::size_t position = origin;
    while (position <= n) {
      meter.mode = AttemptMeter::Mode::kScan;
      int rc = run(origin, position, firstAllowance);
      if (rc == PCRE2_ERROR_CALLOUT && meter.movedOn) {
        position = meter.movedTo;  // an attempt was ended early
        continue;
      }
      if (rc != PCRE2_ERROR_MATCHLIMIT) return rc;
      // One start needs more than the first allowance: retry just there.
      const PCRE2_SIZE start = meter.current;
      if (start == PCRE2_UNSET) return rc;
      std::uint64_t allowance = firstAllowance;
      meter.mode = AttemptMeter::Mode::kSingle;
      meter.target = start;
      for (;;) {
        std::uint64_t next = std::min({allowance * 8, budget, std::uint64_t{UINT32_MAX}});
        if (next <= allowance) return PCRE2_ERROR_MATCHLIMIT;  // the budget cannot pay
        allowance = next;
        budget -= allowance;
        rc = run(origin, start, allowance);
        if (rc != PCRE2_ERROR_MATCHLIMIT) break;
      }
      // No match starts there; the search goes on where the run went on to
      // (the next start, or past what a (*SKIP) skipped). A run that ended
      // without going on, as after (*COMMIT), ends the search.
      if (rc != PCRE2_ERROR_CALLOUT || !meter.movedOn) return rc;
      position = meter.movedTo;
    }
    return PCRE2_ERROR_NOMATCH;
  };

  void (*const hook)() = g_executeHook.load(std::memory_order_acquire);
  std::uint32_t sinceHook = 0;
  std::size_t position = 0;
  while (position <= n) {
    if (hook != nullptr && ++sinceHook == kMatchesPerHookCall) {
      sinceHook = 0;
      hook();
    }
    int rc = 0;
    if (program.counted) {
      rc = matcher.HasFast() ? matcher.RunFast(subject, position, firstAllowance)
                             : PCRE2_ERROR_MATCHLIMIT;
      if (rc == PCRE2_ERROR_MATCHLIMIT) rc = counted(position);
    } else {
      // Without the attempt callout there is no retrying: each position gets
      // the first allowance and its share of the budget, once.
      rc = matcher.Run(subject, position, firstAllowance + limits.stepsPerUnit);
    }
    if (rc == PCRE2_ERROR_NOMATCH) return true;
    if (rc <= 0) return false;  // budget, JIT stack or heap exhausted, or an error
    const PCRE2_SIZE* ovector = matcher.Ovector();
    if (!found(ovector)) return false;
    if (!global) return true;
    const PCRE2_SIZE start = ovector[0];
    const PCRE2_SIZE end = std::max(ovector[0], ovector[1]);
    position = end > start ? end : end + 1;
  }
  return true;
}

// One match's ovector as stored: 32-bit offsets, each pair either unset or
// in order.
void StoreOffsets(const PCRE2_SIZE* ovector, std::size_t stride, std::uint32_t* slot) {
  for (std::size_t i = 0; i < stride; i += 2) {
    if (ovector[i] == PCRE2_UNSET || ovector[i + 1] == PCRE2_UNSET) {
      slot[i] = slot[i + 1] = kUnset;
    } else {
      slot[i] = static_cast<std::uint32_t>(ovector[i]);
      slot[i + 1] = static_cast<std::uint32_t>(std::max(ovector[i], ovector[i + 1]));
    }
  }
}

// Hands `piece` the parts of the replacement's expansion for one match, in
// order: runs of literal units, groups, the match and the text around it.
template <typename Piece>
void ForEachExpansionPart(std::u16string_view replacement, std::u16string_view subject,
                          const PCRE2_SIZE* ovector, std::uint32_t groups, Piece piece) {
  auto part = [&](std::uint32_t group) -> std::u16string_view {
    PCRE2_SIZE s = ovector[2 * group];
    PCRE2_SIZE e = ovector[2 * group + 1];
    if (s == PCRE2_UNSET || e == PCRE2_UNSET || e < s) return {};
    return subject.substr(s, e - s);
  };
  auto digit = [](char16_t c) { return c >= u'0' && c <= u'9'; };
  std::size_t literal = 0;  // start of the literal run not yet handed over
  auto reference = [&](std::size_t at, std::u16string_view text) {
    piece(replacement.substr(literal, at - literal));
    piece(text);
  };
  for (std::size_t i = 0; i < replacement.size(); ++i) {
    if (replacement[i] != u'$' || i + 1 >= replacement.size()) continue;
    const char16_t k = replacement[i + 1];
    std::size_t length = 2;  // of the reference, "$" included
    if (k == u'$') {
      reference(i, u"$");
    } else if (k == u'&') {
      reference(i, part(0));
    } else if (k == u'`') {
      reference(i, subject.substr(0, ovector[0]));
    } else if (k == u'\'') {
      reference(i, subject.substr(std::max(ovector[0], ovector[1])));
    } else if (digit(k)) {
      const auto one = static_cast<std::uint32_t>(k - u'0');
      const std::uint32_t two = i + 2 < replacement.size() && digit(replacement[i + 2])
                                    ? one * 10 + static_cast<std::uint32_t>(replacement[i + 2] - u'0')
                                    : 0;
      if (two >= 1 && two <= groups) {
        reference(i, part(two));
        length = 3;
      } else if (one >= 1 && one <= groups) {
        reference(i, part(one));
      } else {
        continue;  // literal
      }
    } else {
      continue;  // literal
    }
    i += length - 1;
    literal = i + 1;
  }
  piece(replacement.substr(literal));
}

}  // namespace

// --- Match -------------------------------------------------------------------

const std::uint32_t* Match::Offsets() const {
  return data_->At(index_);
}

std::int32_t Match::FirstIndex() const { return static_cast<std::int32_t>(Offsets()[0]); }

std::int32_t Match::Length() const {
  return static_cast<std::int32_t>(Offsets()[1] - Offsets()[0]);
}

std::u16string_view Match::ValueView() const {
  return data_->subject.substr(Offsets()[0], Offsets()[1] - Offsets()[0]);
}

std::u16string Match::Value() const { return std::u16string(ValueView()); }

std::int32_t Match::SubMatchCount() const { return static_cast<std::int32_t>(data_->groups); }

namespace {

// Group `group` of the match whose offsets start at `offsets`: the empty
// view when there is no such group or it took no part.
std::u16string_view GroupView(const CollectionData& data, const std::uint32_t* offsets,
                              std::int32_t group) {
  if (group < 0 || static_cast<std::uint32_t>(group) >= data.groups) return {};
  const std::uint32_t* at = offsets + 2 + 2 * static_cast<std::size_t>(group);
  if (at[0] == kUnset) return {};
  return data.subject.substr(at[0], at[1] - at[0]);
}

}  // namespace

bool Match::SubMatchTookPart(std::int32_t group) const {
  if (group < 0 || static_cast<std::uint32_t>(group) >= data_->groups) return false;
  return Offsets()[2 + 2 * static_cast<std::size_t>(group)] != kUnset;
}

std::u16string_view Match::SubMatchView(std::int32_t group) const {
  return GroupView(*data_, Offsets(), group);
}

std::u16string Match::SubMatch(std::int32_t group) const {
  return std::u16string(SubMatchView(group));
}

// --- MatchCollection ---------------------------------------------------------

MatchCollection::MatchCollection() : data_(std::make_shared<CollectionData>()) {}

std::int32_t MatchCollection::Count() const {
  return static_cast<std::int32_t>(data_->count);
}

std::optional<Match> MatchCollection::Item(std::int32_t index) const {
  if (index < 0 || static_cast<std::size_t>(index) >= data_->count) return std::nullopt;
  return Match(data_, static_cast<std::size_t>(index));
}

std::u16string_view MatchCollection::SubMatchView(std::int32_t index, std::int32_t group) const {
  if (index < 0 || static_cast<std::size_t>(index) >= data_->count) return {};
  return GroupView(*data_, data_->At(static_cast<std::size_t>(index)), group);
}

void MatchCollection::Prefetch(std::int32_t index) const {
  if (index < 0 || static_cast<std::size_t>(index) >= data_->count) return;
  const std::uint32_t* at = data_->At(static_cast<std::size_t>(index));
  for (std::size_t i = 0; i < data_->Stride(); i += 2) {
    if (at[i] != kUnset && at[i] < data_->subject.size()) {
      __builtin_prefetch(data_->subject.data() + at[i]);
    }
  }
}

bool MatchCollection::Truncated() const { return data_->truncated; }

std::int32_t MatchCollection::GroupCount() const {
  return static_cast<std::int32_t>(data_->groups);
}

std::u16string_view MatchCollection::Subject() const { return data_->subject; }

// --- RegExp ------------------------------------------------------------------

RegExp::RegExp() = default;
RegExp::~RegExp() = default;
RegExp::RegExp(const RegExp&) = default;
RegExp& RegExp::operator=(const RegExp&) = default;
RegExp::RegExp(RegExp&&) noexcept = default;
RegExp& RegExp::operator=(RegExp&&) noexcept = default;

void RegExp::SetPattern(std::u16string pattern) {
  pattern_ = std::move(pattern);
  compiled_ = false;
}

void RegExp::SetIgnoreCase(bool on) {
  if (on != ignoreCase_) compiled_ = false;
  ignoreCase_ = on;
}

void RegExp::SetMultiline(bool on) {
  if (on != multiline_) compiled_ = false;
  multiline_ = on;
}

void RegExp::SetLimits(const ExecuteLimits& limits) {
  if (limits.allowJit != limits_.allowJit) compiled_ = false;
  limits_ = limits;
}

namespace {

// Compile, keeping the last program made: the song search makes a new
// component with the same pattern and settings every time. A program is
// never changed once made, so one may serve any number of searches.
std::shared_ptr<const Program> CompileOrReuse(const std::u16string& pattern, bool ignoreCase,
                                              bool multiline, bool allowJit) {
  struct Last {
    std::mutex mutex;
    std::u16string pattern;
    bool ignoreCase = false, multiline = false, allowJit = false;
    std::shared_ptr<const Program> program;
  };
  static Last last;
  {
    std::lock_guard lock(last.mutex);
    if (last.program && last.pattern == pattern && last.ignoreCase == ignoreCase &&
        last.multiline == multiline && last.allowJit == allowJit) {
      return last.program;
    }
  }
  std::shared_ptr<const Program> program = Compile(pattern, ignoreCase, multiline, allowJit);
  if (program) {
    std::lock_guard lock(last.mutex);
    last.pattern = pattern;
    last.ignoreCase = ignoreCase;
    last.multiline = multiline;
    last.allowJit = allowJit;
    last.program = program;
  }
  return program;
}

}  // namespace

std::shared_ptr<const regexp_internal::Program> RegExp::Program() const {
  if (!compiled_) {
    program_ = CompileOrReuse(pattern_, ignoreCase_, multiline_, limits_.allowJit);
    compiled_ = true;
  }
  return program_;
}

bool RegExp::PatternCompiles() const { return Program() != nullptr; }

bool RegExp::UsesJit() const {
  auto program = Program();
  return program && program->jit;
}

std::optional<MatchCollection> RegExp::Execute(std::u16string subject) const {
  auto kept = std::make_shared<const std::u16string>(std::move(subject));
  const std::u16string_view units = *kept;
  return Execute(std::move(kept), units);
}

std::optional<MatchCollection> RegExp::Execute(std::shared_ptr<const void> owner,
                                               std::u16string_view subject) const {
  auto program = Program();
  if (!program || subject.size() > kMaxSubjectUnits) return std::nullopt;
  auto data = std::make_shared<CollectionData>();
  data->owner = std::move(owner);
  // PCRE2 takes no null subject, not even an empty one.
  data->subject = subject.empty() ? std::u16string_view(u"", 0) : subject;
  data->SetGroups(program->groups);
  const std::size_t stride = data->Stride();
  const std::uint64_t maxOffsets =
      std::uint64_t{limits_.offsetsPerUnit} * (data->subject.size() + 1) + limits_.baseOffsets;
  bool complete = Search(*program, data->subject, global_, limits_,
                         [&](const PCRE2_SIZE* ovector) {
                           if (data->StoredValues() + stride > maxOffsets) return false;
                           StoreOffsets(ovector, stride, data->Append());
                           return true;
                         });
  data->truncated = !complete;
  return MatchCollection(std::move(data));
}

std::optional<std::u16string> RegExp::Replace(std::u16string_view subject,
                                              std::u16string_view replacement) const {
  auto program = Program();
  if (!program || subject.size() > kMaxSubjectUnits) return std::nullopt;
  // Every piece is measured before anything is appended: past the bound the
  // result fails before it has grown beyond it.
  const std::uint64_t bound = std::min<std::uint64_t>(
      kMaxSubjectUnits,
      std::uint64_t{limits_.resultUnitsPerUnit} * (subject.size() + 1) + limits_.baseResultUnits);
  std::u16string out;
  std::size_t copied = 0;
  bool tooLong = false;
  Search(*program, subject, global_, limits_, [&](const PCRE2_SIZE* ovector) {
    const std::size_t start = std::max<std::size_t>(ovector[0], copied);
    std::uint64_t size = out.size() + (start - copied);
    ForEachExpansionPart(replacement, subject, ovector, program->groups,
                         [&](std::u16string_view part) { size += part.size(); });
    if (size > bound) {
      tooLong = true;
      return false;
    }
    out.append(subject.substr(copied, start - copied));
    ForEachExpansionPart(replacement, subject, ovector, program->groups,
                         [&](std::u16string_view part) { out.append(part); });
    copied = std::max<std::size_t>(start, ovector[1]);
    return true;
  });
  if (tooLong || out.size() + (subject.size() - copied) > bound) return std::nullopt;
  out.append(subject.substr(copied));
  return out;
}

void SetExecuteHook(void (*hook)()) { g_executeHook.store(hook, std::memory_order_release); }

}  // namespace qelvaro::platform
