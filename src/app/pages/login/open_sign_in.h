#pragma once

class QWidget;

// Brings up the sign-in screen over the screen that holds `from`.
void openSignIn(QWidget *from);
