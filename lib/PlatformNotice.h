/// \file
/// The start-up notice every program shows before its own code runs. Console
/// programs sound the bell and write it to standard error without waiting;
/// a windowed program installs a presenter that shows a real message box.
#pragma once

#include <string>

namespace lumivex {

/// The notice text, lines joined by carriage return + line feed.
std::string StartupNoticeText();

/// Shows the notice text: a plain function, so that nothing is owned.
using TNoticePresenter = void (*)(const std::string& text);

/// Replaces the console presenter (bell and standard error).
void SetNoticePresenter(TNoticePresenter presenter);

/// Shows the notice through the installed presenter.
void ShowStartupNotice();

}  // namespace lumivex
