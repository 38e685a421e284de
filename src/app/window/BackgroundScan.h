#pragma once
// A scanner's page read on the input/output component's thread while the window keeps answering:
// a progress window with Cancel shows meanwhile, and the outcome comes back to the window's
// thread by a queued call. From Start to the outcome the component is the scan's alone.
#include <QObject>
#include <functional>
#include <mutex>

#include "imaging/core/KVBitmap.h"

class QProgressDialog;
class QWidget;
class TKestovaIO;

class TBackgroundScan : public QObject {
public:
    // Runs on the window's thread once the scan is over: arrived when a page stands in the
    // component's work bitmap, cancelled when the person stopped the scan.
    using TEnded = std::function<void(bool arrived, bool cancelled)>;

    TBackgroundScan(TKestovaIO& io, QWidget* window, TEnded ended);
    // A scan still running is stopped and waited for; its outcome is not told.
    ~TBackgroundScan() override;
    TBackgroundScan(const TBackgroundScan&) = delete;
    TBackgroundScan& operator=(const TBackgroundScan&) = delete;

    // Shows the source's dialog; the page, if the person asks for one, follows in the background.
    void Start(int api);
    // Stops the page being read; nothing arrives.
    void Cancel();

private:
    void ShowProgress(int percent);
    void End();
    void Release();

    TKestovaIO& io_;
    TEnded ended_;
    QProgressDialog* progress_;
    bool running_ = false, cancelled_ = false;
    // The page as the component's thread hands it over.
    std::mutex pageLock_;
    TKVBitmap page_;
};
