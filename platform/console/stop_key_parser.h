// Recognising the stop key, F10, in the bytes a terminal sends for key
// presses.
#ifndef DLCOUNT_PLATFORM_CONSOLE_STOP_KEY_PARSER_H_
#define DLCOUNT_PLATFORM_CONSOLE_STOP_KEY_PARSER_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dlcount {

// Recognises the F10 family: CSI 21 ~ and its modified forms CSI 21 ; m ~,
// the Shift form CSI 34 ~, the rxvt Ctrl forms CSI 21 ^ and CSI 34 ^, each
// also behind an extra ESC (Alt on terminals that prefix it), plus any
// sequence added from the terminal's description. Every other byte is
// consumed and ignored. A partial sequence is kept across calls, and dropped
// when nothing follows it within 50 ms.
class StopKeyParser {
 public:
  StopKeyParser();

  // One more sequence that means F10 on this terminal. Empty texts and texts
  // not starting with ESC are ignored.
  void AddSequence(std::string_view sequence);

  // Takes bytes read at time `now_ms`; returns how many F10 presses they
  // complete.
  int Feed(std::string_view bytes, int64_t now_ms);

  // Forgets a partial sequence.
  void Reset() { pending_.clear(); }

 private:
  bool IsPrefix(std::string_view text) const;
  bool IsSequence(std::string_view text) const;

  std::vector<std::string> sequences_;
  std::string pending_;
  int64_t pending_since_ms_ = 0;
};

inline constexpr int kPartialKeyTimeoutMs = 50;

}  // namespace dlcount

#endif  // DLCOUNT_PLATFORM_CONSOLE_STOP_KEY_PARSER_H_
