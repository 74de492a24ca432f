#include "platform/console/stop_key_parser.h"

namespace dlcount {

StopKeyParser::StopKeyParser() {
  // The fixed table: plain F10 everywhere, the xterm family's modifier forms
  // (m = 1 + Shift 1, Alt 2, Ctrl 4, Meta 8), the Shift and Ctrl forms of
  // rxvt and the Linux console.
  for (std::string_view form : {"\x1b[21~", "\x1b[34~", "\x1b[21^", "\x1b[34^"}) AddSequence(form);
  for (int m = 1; m <= 16; ++m) {
    std::string form = "\x1b[21;";
    form.append(std::to_string(m)).push_back('~');
    AddSequence(form);
  }
}

void StopKeyParser::AddSequence(std::string_view sequence) {
  if (sequence.empty() || sequence[0] != '\x1b') return;
  std::string alt = "\x1b";
  alt.append(sequence);
  for (const std::string& s : {std::string(sequence), alt}) {
    if (!IsSequence(s)) sequences_.push_back(s);
  }
}

bool StopKeyParser::IsPrefix(std::string_view text) const {
  for (const std::string& s : sequences_) {
    if (s.size() > text.size() && std::string_view(s).starts_with(text)) return true;
  }
  return false;
}

bool StopKeyParser::IsSequence(std::string_view text) const {
  for (const std::string& s : sequences_) {
    if (s == text) return true;
  }
  return false;
}

int StopKeyParser::Feed(std::string_view bytes, int64_t now_ms) {
  if (!pending_.empty() && now_ms - pending_since_ms_ > kPartialKeyTimeoutMs) pending_.clear();
  int presses = 0;
  for (char c : bytes) {
    if (pending_.empty()) {
      if (c != '\x1b') continue;  // a key the program does not watch
      pending_since_ms_ = now_ms;
    }
    pending_ += c;
    if (IsSequence(pending_)) {
      ++presses;
      pending_.clear();
      continue;
    }
    // Not on the way to an F10: start again at the next ESC that is.
    while (!pending_.empty() && !IsPrefix(pending_)) {
      size_t next = pending_.find('\x1b', 1);
      pending_.erase(0, next == std::string::npos ? pending_.size() : next);
    }
  }
  return presses;
}

}  // namespace dlcount
