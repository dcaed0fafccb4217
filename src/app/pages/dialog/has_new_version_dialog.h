#pragma once

class QDialog;
class QWidget;

// The new-version prompt over the window of `context`: "确定" ends it with 1 and opens the application's
// store page, "取消" ends it with 0.
QDialog *showHasNewVersion(QWidget *context);
