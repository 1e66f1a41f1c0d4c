// The plain-text backend: what is printed, each line end as CR LF, nothing else.
#pragma once

#include <string>

#include "services/console/console_backend.h"
#include "services/host/host.h"

namespace owl {

class StreamBackend final : public ConsoleBackend, private ScreenListener {
 public:
  StreamBackend(host::Terminal& terminal, host::Stream stream) : host_(terminal), stream_(stream) {}

  ScreenListener& listener() override { return *this; }
  void show(const ScreenModel& model) override;
  // The child's bytes as they are, with CR, LF and CR LF each written as CR LF.
  void console_output(ScreenModel& model, std::string_view bytes) override;
  void before_child(const ScreenModel& model) override;
  void after_child(ScreenModel& model, bool signalled) override;
  void finish(const ScreenModel& model) override;

  // Typed bytes shown at once, beside the model (a terminal that cannot be drawn on).
  void echo(std::string_view bytes);
  // Text the model takes in without writing it: it is shown already, e.g. by echo.
  void take_silently(ScreenModel& model, std::string_view text);

 private:
  void on_char(unsigned char byte) override { pending_.push_back(static_cast<char>(byte)); }
  void on_line_end() override { pending_ += "\r\n"; }
  void on_bell() override {}
  void flush();

  host::Terminal& host_;
  host::Stream stream_;
  std::string pending_;
  bool after_cr_ = false;
};

}  // namespace owl
