#include "ui/kit/ConnectionBound.h"

#include "client/ConnectionEpoch.h"
#include "foundation/Observable.h"

#include <QDialog>
#include <QPointer>

namespace {

// Holds the watch; a child of the dialog, so it ends with it.
class CEpochWatch : public QObject
{
public:
    CEpochWatch(QDialog& dialog, std::uint64_t epoch)
        : QObject(&dialog)
        , mDialog(&dialog)
        , mEpoch(epoch)
    {
        mObservation = ConnectionEpochObservable().Observe(kConnectionEpochKey, [this](const std::string&) {
            _Check();
        });
        // Rejected, a dialog may still be accepted by a question of its own
        // answered later (a save panel's "replace it?"): that answer is not taken.
        connect(&dialog, &QDialog::finished, this, [this] {
            if (mDialog && CurrentConnectionEpoch() != mEpoch)
                mDialog->setResult(QDialog::Rejected);
        });
    }

    void _Check()
    {
        if (!mDialog || CurrentConnectionEpoch() == mEpoch)
            return;
        mObservation.Reset();
        mDialog->reject();
    }

private:
    QPointer<QDialog> mDialog;
    std::uint64_t mEpoch;
    CObservation mObservation;
};

} // namespace

void EndWithConnection(QDialog& dialog)
{
    new CEpochWatch(dialog, CurrentConnectionEpoch());
}
