#include <memory>
#include <string_view>
#include <utility>

#include "services/console/console_backend.h"

namespace owl {
namespace {

class DrawnBackend final : public ConsoleBackend, private ScreenListener {
 public:
  explicit DrawnBackend(std::unique_ptr<host::DrawnScreen> screen) : screen_(std::move(screen)) {}

  ScreenListener& listener() override { return *this; }

  void show(const ScreenModel& model) override { screen_->show(view(model)); }

  void console_output(ScreenModel& model, std::string_view bytes) override {
    model.write_console(bytes);
    show(model);
  }

  void before_child(const ScreenModel& model) override { screen_->before_child(view(model)); }

  void after_child(ScreenModel& model, bool signalled) override {
    model.take_cursor_as_position();
    screen_->after_child(view(model), signalled);
  }

  void finish(const ScreenModel& model) override { screen_->finish(view(model)); }

 private:
  void on_char(unsigned char) override {}
  void on_line_end() override {}
  void on_bell() override { ++bells_; }

  // The model as the host shows it; the bells counted so far go with it once.
  ScreenView view(const ScreenModel& model) {
    const auto [row, column] = model.cursor();
    // Holds the address of the model's cells, so the view must not outlive the model.
    const ScreenView screen{&model.cells(), row, column, bells_};
    // Two bells before a show go out as 2, and the next view carries 0.
    bells_ = 0;
    return screen;
  }

  std::unique_ptr<host::DrawnScreen> screen_;
  int bells_ = 0;
};

}  // namespace

std::unique_ptr<ConsoleBackend> drawn_backend(std::unique_ptr<host::DrawnScreen> screen) {
  return std::make_unique<DrawnBackend>(std::move(screen));
}

}  // namespace owl
