/*
 * Serves resource requests from files compiled into the binary, building each path from the type's
 * text and the number.
 */
#include "platform/QtResources.h"

#include "foundation/CCString.h"
#include "foundation/Resources.h"

#include <QFile>
#include <QString>

#include <cctype>

namespace {

class CQtResourceSource final : public IResourceSource
{
public:
    bool LoadResource(std::uint32_t type, std::int16_t id, std::vector<std::uint8_t>& bytes) override
    {
        const CCString code = ResTypeText(type);
        // The text becomes a folder name, so a type with a space, slash or other punctuation in it
        // counts as not found.
        for (char c : code.GetStdString()) {
            if (!std::isalnum(static_cast<unsigned char>(c)))
                return false;
        }
        const QString folder
            = QStringLiteral(":/orvane/") + QString::fromLatin1(code.GetBytes(), 4) + QLatin1Char('/');
        const QString name = folder + QString::number(id);
        // The first name that opens wins: an .xml hides a .png of the same number. When none
        // opens, bytes is left untouched.
        for (const char* extension : { ".xml", ".png", "" }) {
            QFile file(name + QLatin1String(extension));
            if (!file.open(QIODevice::ReadOnly))
                continue;
            const QByteArray data = file.readAll();
            bytes.assign(data.constData(), data.constData() + data.size());
            return true;
        }
        return false;
    }
};

} // namespace

void InstallQtResources()
{
    static CQtResourceSource source;
    SetResourceSource(&source);
}
