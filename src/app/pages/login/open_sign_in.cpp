#include "open_sign_in.h"

#include "engine/navigator.h"
#include "login_page_new.h"

void openSignIn(QWidget *from) {
    Navigator *navigator = Navigator::of(from);
    if (!navigator) return;
    // One sign-in screen at a time: pressing connect twice does not stack a second one.
    if (qobject_cast<LoginPageNew *>(navigator->top())) return;
    navigator->push(new LoginPageNew);
}
