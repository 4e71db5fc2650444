// A libvterm cell in the shadow screen's stored form, for comparing the
// shadow screen with libvterm's own screen.
#pragma once

#include <vterm.h>

#include "platform/posix/resident/shadow_screen.h"

namespace tl {

ShadowScreen::Cell StoredFormOf(const VTermScreenCell& cell);

}  // namespace tl
