#include "PlatformNotice.h"

#include <cstdio>

namespace lumivex {

namespace {

void ConsolePresenter(const std::string& text) {
  // Standard output stays exactly the program's own; the notice goes to
  // standard error and nobody has to press anything.
  std::fputc('\a', stderr);
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fputs("\r\n", stderr);
  std::fflush(stderr);
}

TNoticePresenter& Presenter() {
  static TNoticePresenter presenter = ConsolePresenter;
  return presenter;
}

}  // namespace

std::string StartupNoticeText() {
  return "An artificial neural networks library \"Lumivex 1.1\" from Orvane is used in this "
         "product. \r\nFor more information about this library please visits:  "
         "https://www.orvane.example/lumivex";
}

void SetNoticePresenter(TNoticePresenter presenter) {
  Presenter() = presenter != nullptr ? presenter : ConsolePresenter;
}

void ShowStartupNotice() { Presenter()(StartupNoticeText()); }

}  // namespace lumivex
