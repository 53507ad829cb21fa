// One rule for every modal form: with nobody at the screen (the offscreen platform, or no dialog service
// installed: a script runner) the form is not shown, since its modal loop would wait for ever. Its caller
// takes the form's default answer, and stderr names the form and that default.
#pragma once

#include <QGuiApplication>

#include <cstdio>
#include <string>

#include "platform/dialogs.h"

namespace zdb::forms {

inline bool nobody_at_screen() {
  return platform::nobody_can_answer() || QGuiApplication::platformName() == "offscreen";
}

// True (and "<caption>: nobody to answer, <taken>." on stderr) when the caller must take its default.
inline bool nobody_to_answer(const std::string& caption, const std::string& taken) {
  if (!nobody_at_screen()) return false;
  std::fprintf(stderr, "%s: nobody to answer, %s.\n", caption.c_str(), taken.c_str());
  std::fflush(stderr);
  return true;
}

}  // namespace zdb::forms
