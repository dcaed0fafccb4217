#include "open_sign_in.h"

#include "uitls/log.h"

// The sign-in screen replaces this; until it exists the caller's "请先登录" notice is all the user sees.
void openSignIn(QWidget * /*from*/) { log().debug("openSignIn: no sign-in screen yet"); }
