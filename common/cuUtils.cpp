#include "cuUtils.h"

bool SplitNameValue(const QString& text, QString& name, QString& value)
{
    const qsizetype eq = text.indexOf(QLatin1Char('='));
    if (eq < 0) {
        name = text;
        value.clear();
        return false;
    }
    name = text.left(eq);
    value = text.mid(eq + 1);
    if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
        value = value.mid(1, value.size() - 2);
    return true;
}
