/*
 * Lets acquisition reach a scanner through one of two interfaces: api 1 uses the WIA component,
 * api 0 TWAIN, and any other value fails. SetAcquireProviderFactory receives a factory that makes
 * a fresh provider each call. Each provider remembers the interface it used last, so that
 * LastErrorText reports that interface's error. A page is read in two steps: BeginAcquire prepares
 * a reader, and calling the reader transfers one page into the bitmap and its parameters.
 */
#include "imaging/acquire/ScannerProvider.h"

#include <memory>

#include "imaging/acquire/KVTWain.h"
#include "imaging/acquire/KVWia.h"
#include "imaging/core/KVProgress.h"
#include "imaging/io/IOParamsVals.h"
#include "imaging/io/KVVideoAndScanner.h"

namespace {

class TScannerProvider : public TKVAcquireProvider {
public:
    bool SelectSource(int api) override {
        api_ = api;
        if (api == 1) return wia_.SelectDevice();
        // The old TWAIN error is cleared first, so a failed selection does not report the reason
        // left from an earlier scan.
        twain_.LastError = 0;
        twain_.LastErrorText.clear();
        std::string name;
        return api == 0 && KVTW_SelectImageSource(name, twain_) && twain_.SelectSourceByName(name);
    }

    bool Acquire(int api, TKVBitmap& bitmap, TIOParamsVals& params, TKVProgressRec& progress) override {
        const TKVPageReader read = BeginAcquire(api);
        return read && read(bitmap, params, progress);
    }

    TKVPageReader BeginAcquire(int api) override {
        api_ = api;
        if (api == 1) {
            // The WIA reader captures this, so it must not outlive the provider.
            return [this](TKVBitmap& bitmap, TIOParamsVals& params, TKVProgressRec& progress) {
                // The component's progress: its event, and its abort flag stops the transfer.
                wia_.OnProgress = [relay = progress](int percent) {
                    if (relay.OnProgress) relay.OnProgress(relay.Sender, percent);
                    return !relay.Aborted();
                };
                wia_.OwnerParams = &params;
                wia_.Bitmap = &bitmap;
                return wia_.Transfer();
            };
        }
        // An empty reader signals an unknown interface, or a TWAIN acquisition that could not
        // begin; Acquire then fails without reading.
        if (api != 0) return {};
        std::shared_ptr<TKVTWainAcquisition> acquisition = KVTW_BeginAcquire(twain_, false);
        if (!acquisition) return {};
        // Holding the shared pointer keeps the TWAIN acquisition alive for as long as the reader
        // exists.
        return [acquisition](TKVBitmap& bitmap, TIOParamsVals& params, TKVProgressRec& progress) {
            return acquisition->Transfer(bitmap, nullptr, params.IsNativePixelFormat, progress, &params);
        };
    }

    TKVTWainParams* ScannerSettings() override { return &twain_; }
    TKVWia* Wia(TObject* owner, TIOParamsVals* params, std::function<bool(int percent)> progress) override {
        wia_.Owner = owner;
        wia_.OwnerParams = params;
        wia_.OnProgress = std::move(progress);
        return &wia_;
    }
    // The reason of the interface used last: another one's may be left from an earlier scan.
    std::string LastErrorText() const override { return api_ == 1 ? wia_.LastErrorText() : twain_.LastErrorText; }

private:
    TKVTWainParams twain_{nullptr};
    TKVWia wia_{nullptr};
    int api_ = 0;
};

}  // namespace

void InstallScannerProvider() {
    SetAcquireProviderFactory([] { return std::make_unique<TScannerProvider>(); });
}
