#include "services/console/byte_keyboards.h"

#include <optional>
#include <utility>

namespace owl {
namespace {

// How long a lone Esc waits for the rest of a sequence.
constexpr int kSequenceWaitMs = 25;

// What next returns for a wait that brought no input; nothing when input is ready.
std::optional<Keyboard::Read> unless_ready(host::Terminal::Wait wait) {
  switch (wait) {
    case host::Terminal::Wait::timeout:
      return Keyboard::Read{Keyboard::Status::none, {}};
    case host::Terminal::Wait::interrupted:
      return Keyboard::Read{Keyboard::Status::interrupted, {}};
    case host::Terminal::Wait::ready:
      break;
  }
  return std::nullopt;
}

class TerminalKeyboard final : public Keyboard {
 public:
  TerminalKeyboard(host::Terminal& host, std::vector<KeyDecoder::Sequence> sequences)
      : host_(host), decoder_(std::move(sequences)) {}

  Read next(int wait_ms) override {
    for (;;) {
      if (auto read = take(decoder_.next(false)); read.status != Status::none) return read;
      if (decoder_.pending()) {
        switch (host_.wait_input(kSequenceWaitMs)) {
          case host::Terminal::Wait::ready:
            if (!fill()) return {Status::end, {}};
            continue;
          case host::Terminal::Wait::interrupted:
            return {Status::interrupted, {}};
          case host::Terminal::Wait::timeout:
            if (auto read = take(decoder_.next(true)); read.status != Status::none) return read;
            continue;
        }
      }
      if (auto quiet = unless_ready(host_.wait_input(wait_ms))) return *quiet;
      if (!fill()) return {Status::end, {}};
      if (wait_ms > 0) wait_ms = 0;  // one wait per call at most
    }
  }

  void discard() override {
    host_.discard_input();
    // What the decoder already holds was typed ahead as well.
    while (decoder_.next(true).kind != KeyDecoder::Decoded::Kind::none) {
    }
  }

  bool typed() const override { return true; }

 private:
  static Read take(const KeyDecoder::Decoded& decoded) {
    switch (decoded.kind) {
      case KeyDecoder::Decoded::Kind::key:
        return {Status::key, decoded.text};
      case KeyDecoder::Decoded::Kind::refused:
        return {Status::refused, {}};
      case KeyDecoder::Decoded::Kind::none:
        break;
    }
    return {Status::none, {}};
  }

  bool fill() {
    char buffer[256];
    const std::size_t got = host_.read_input(buffer, sizeof buffer);
    if (got == 0) return false;
    decoder_.feed(std::string_view(buffer, got));
    return true;
  }

  host::Terminal& host_;
  KeyDecoder decoder_;
};

class StreamKeyboard final : public Keyboard {
 public:
  explicit StreamKeyboard(host::Terminal& host) : host_(host) {}

  Read next(int wait_ms) override {
    for (;;) {
      if (start_ == buffer_.size()) {
        if (ended_) return {Status::end, {}};
        if (auto quiet = unless_ready(host_.wait_input(wait_ms))) return *quiet;
        buffer_.resize(4096);
        buffer_.resize(host_.read_input(buffer_.data(), buffer_.size()));
        start_ = 0;
        if (buffer_.empty()) {
          ended_ = true;
          return {Status::end, {}};
        }
      }
      const char byte = buffer_[start_++];
      if (byte == '\n' && after_cr_) {
        after_cr_ = false;
        continue;
      }
      after_cr_ = byte == '\r';
      if (byte == '\r' || byte == '\n') return {Status::key, "\r"};
      return {Status::key, std::string(1, byte)};
    }
  }

  // Scripted keys are never typed ahead of a question: nothing is dropped.
  void discard() override {}

  bool typed() const override { return false; }

 private:
  host::Terminal& host_;
  std::string buffer_;
  std::size_t start_ = 0;
  bool after_cr_ = false;
  bool ended_ = false;
};

}  // namespace

std::unique_ptr<Keyboard> terminal_keyboard(host::Terminal& terminal,
                                            std::vector<KeyDecoder::Sequence> sequences) {
  return std::make_unique<TerminalKeyboard>(terminal, std::move(sequences));
}

std::unique_ptr<Keyboard> stream_keyboard(host::Terminal& terminal) {
  return std::make_unique<StreamKeyboard>(terminal);
}

std::unique_ptr<Keyboard> open_terminal_keyboard(host::Terminal& terminal) {
  host::TerminalKeys keys = host::open_terminal_keys(terminal);
  if (keys.keyboard) return std::move(keys.keyboard);
  return terminal_keyboard(terminal, std::move(keys.sequences));
}

}  // namespace owl
