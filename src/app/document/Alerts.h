#pragma once
#include <QString>
#include <functional>

class QWidget;

namespace sk {

class Error;

// The standard alert: a message box over `parent` (window-modal when there is one). It does
// not block; the box closes itself when the user answers.
void alert(QWidget* parent, const QString& message, const QString& detail = {});
void alert(QWidget* parent, const Error& error);

} // namespace sk
