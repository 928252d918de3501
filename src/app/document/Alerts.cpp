/*
 * Builds the warning box on the heap and returns at once; the Error overload goes through the same
 * path, with a general sentence when its message is empty.
 */
#include "document/Alerts.h"
#include "util/Error.h"
#include <QMessageBox>

namespace sk {

void alert(QWidget* parent, const QString& message, const QString& detail)
{
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Skeinly"), message, QMessageBox::Ok, parent);
    box->setObjectName(QStringLiteral("alert"));
    if (!detail.isEmpty()) box->setInformativeText(detail);
    // No pointer is kept after open(), so closing must free it.
    box->setAttribute(Qt::WA_DeleteOnClose);
    if (parent) box->setWindowModality(Qt::WindowModal);
    box->open();
}

void alert(QWidget* parent, const Error& error)
{
    alert(parent, error.message().isEmpty() ? QObject::tr("The operation couldn’t be completed.") : error.message());
}

} // namespace sk
