/*
 * Styles a nib-built overlay, moves its bar with the page's load progress and fetches its picture
 * in the background. loadFromNib hands the last nib object to setUI, which sets the looks, starts
 * the fetch and registers for the progress notification. LaunchImageFetch gathers the picture's
 * bytes on the overlay's operation queue and passes the decoded image to the main queue. Progress
 * stops at 99 % until removeProgressView fills the bar and schedules the removal.
 */
#include "shell/TQProgressView.h"

#include <cctype>

#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/NSRunLoop.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/NSBundle.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIImage.h"
#include "platform/net/NSURLError.h"
#include "platform/net/NSURLRequest.h"
#include "platform/net/NSURLSession.h"
#include "platform/runtime/Log.h"
#include "platform/runtime/NSURL.h"
#include "platform/ui/UINib.h"
#include "shell/TQDatasManager.h"

// The two adjacent literals join into one text; the double line break sets the heading apart from
// the advice lines.
const char* const TQProgressView::kHealthAdvice =
    "健 康 游 戏 忠 告  \n\n抵制不良游戏  拒绝盗版游戏\n注意自我保护  谨防受骗上当\n适度游戏益脑  沉迷游戏伤身\n"
    "合格安排时间  享受健康生活";

// The overlay can go away before the picture arrives, so the running task is cancelled first and
// then whatever its queue still holds.
TQProgressView::~TQProgressView() {
    if (imageTask_) imageTask_->cancel();
    if (imageQueue_) imageQueue_->cancelAllOperations();
}

namespace {

// Collects the launch image on the overlay's queue, within its bounds, and
// sets it on the main queue.
class LaunchImageFetch : public NSURLSessionDataDelegate {
public:
    // The image view is held weakly: the fetch must not keep a removed overlay's view alive.
    explicit LaunchImageFetch(std::weak_ptr<UIImageView> target) : target_(std::move(target)) {}

    void URLSessionDataTaskDidReceiveResponseCompletionHandler(NSURLSession&, NSURLSessionDataTask&,
                                                               std::shared_ptr<NSURLResponse> response,
                                                               std::function<void(int)> completion) override {
        // Refuses a body whose announced length is already too large, before any data is read. A
        // server that announces no length gives -1, which passes here, so
        // URLSessionDataTaskDidReceiveData has to count the bytes itself.
        if (response && response->expectedContentLength() > TQProgressView::kLaunchImageMaxBytes) {
            drop("it is larger than " + std::to_string(TQProgressView::kLaunchImageMaxBytes) + " bytes");
            // The completion handler must be called on both paths, since the task waits for its
            // answer.
            completion(NSURLSessionResponseCancel);
            return;
        }
        completion(NSURLSessionResponseAllow);
    }
    void URLSessionDataTaskDidReceiveData(NSURLSession&, NSURLSessionDataTask& task, const Value& data) override {
        std::lock_guard lock(mutex_);
        // Data may still be delivered after a drop; it is ignored.
        if (dropped_) return;
        const Bytes& bytes = data.bytes();
        // The sum is checked before the copy, so bytes_ never grows past the limit. With the limit
        // at 8388608, 8388000 bytes held and 1000 arriving make 8389000, and the picture is
        // dropped; a body of exactly 8388608 is accepted.
        if (static_cast<int64_t>(bytes_.size() + bytes.size()) > TQProgressView::kLaunchImageMaxBytes) {
            dropLocked("it is larger than " + std::to_string(TQProgressView::kLaunchImageMaxBytes) + " bytes");
            bytes_.clear();
            task.cancel();
            return;
        }
        bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    }
    void URLSessionTaskDidCompleteWithError(NSURLSession&, NSURLSessionTask&, const Value& error) override {
        Bytes bytes;
        {
            std::lock_guard lock(mutex_);
            // Cancelling a task also ends in this method with an error. The reason was logged at
            // the drop, so nothing more is said.
            if (dropped_) return;
            if (!error.isNil()) {
                dropLocked(error.code() == NSURLErrorTimedOut
                               ? "it took longer than " +
                                     std::to_string(static_cast<int>(TQProgressView::kLaunchImageTimeout)) + " s"
                               : "it could not be loaded (" + std::to_string(error.code()) + ")");
                return;
            }
            // Takes the bytes out under the lock, so that the decoding below runs without holding
            // it.
            bytes.swap(bytes_);
        }
        auto image = UIImage::imageWithData(Value::data(std::move(bytes)));
        if (!image) return;
        // Views may only be touched on the main thread, while this method runs on the overlay's
        // queue. The weak target is locked there, at the moment of use.
        dispatch_async(dispatch_get_main_queue(), [target = target_, image] {
            if (auto view = target.lock()) view->setImage(image);
        });
    }

private:
    void drop(const std::string& why) {
        std::lock_guard lock(mutex_);
        dropLocked(why);
    }
    // Needs mutex_ held by the caller; drop is the entry that takes it. The first reason wins and
    // is the one logged.
    void dropLocked(const std::string& why) {
        if (dropped_) return;
        dropped_ = true;
        LogWrite("loading overlay: the launch image is not shown: " + why);
    }

    std::weak_ptr<UIImageView> target_;
    std::mutex mutex_;
    Bytes bytes_;
    bool dropped_ = false;
};

}  // namespace

std::shared_ptr<TQProgressView> TQProgressView::loadFromNib() {
    const Value objects =
        NSBundle_UINibLoadingAdditions::loadNibNamedOwnerOptions(NSBundle::mainBundle(), kNibName, Value(), Value());
    // An empty array must be caught here, because count() - 1 below would have no valid index.
    if (!objects.isArray() || objects.count() == 0) return nullptr;
    auto overlay = objects[objects.count() - 1].as<TQProgressView>();
    if (!overlay) {
        NSLog("nib %@ holds no overlay", std::string(kNibName));
        return nullptr;
    }
    overlay->setUI();
    return overlay;
}

// Needs an overlay already owned by a shared_ptr, because shared_from_this is used below; it can't
// be called from a constructor.
void TQProgressView::setUI() {
    layer()->setCornerRadius(5);
    // Without clipping to the bounds, the subviews would draw over the rounded corners.
    layer()->setMasksToBounds(true);

    const auto orange = UIColor::colorWithRedGreenBlueAlpha(251 / 255.0, 176 / 255.0, 59 / 255.0, 1);
    if (auto bar = progress()) {
        bar->setTrackTintColor(UIColor::colorWithRedGreenBlueAlpha(0, 0, 0, 1));
        bar->setProgressTintColor(orange);
        bar->setProgress(0);
        bar->layer()->setCornerRadius(10);
        bar->layer()->setMasksToBounds(true);
        bar->layer()->setBorderWidth(1);
        bar->layer()->setBorderColor(orange->CGColor());
    }
    if (auto label = content()) label->setText(Value(kHealthAdvice));
    if (auto busy = activity()) busy->startAnimating();

    downloadImage();

    auto self = std::static_pointer_cast<TQProgressView>(shared_from_this());
    // The block holds the overlay weakly, so being registered does not by itself keep a removed
    // overlay alive.
    std::weak_ptr<TQProgressView> weak = self;
    NSNotificationCenter::defaultCenter()->addObserverSelectorNameObject(
        self,
        [weak](const NSNotification& note) {
            if (auto overlay = weak.lock()) overlay->webViewProgressChange(note.object);
        },
        kTQWebViewProgressNotification);
}

// Does nothing without a usable address or without an image view to fill. The overlay then keeps
// the look its nib gave it.
void TQProgressView::downloadImage() {
    const Value url = NSURL::URLWithString(TQDatasManager::manager()->launch_image().description());
    if (url.isNil() || !lauch_image()) return;
    if (!imageQueue_) imageQueue_ = make<NSOperationQueue>();
    auto configuration = NSURLSessionConfiguration::defaultSessionConfiguration();
    // The resource timeout covers the transfer from start to end. A request timeout would start
    // over whenever data arrives, so a slow trickle could go on past it.
    configuration->setTimeoutIntervalForResource(kLaunchImageTimeout);
    auto session = NSURLSession::sessionWithConfigurationDelegateDelegateQueue(
        configuration, std::make_shared<LaunchImageFetch>(lauch_image()), imageQueue_);
    imageTask_ = session->dataTaskWithURL(url);
    imageTask_->resume();
    // A session holds its delegate until it is invalidated. This lets the running task finish and
    // then releases the delegate; it must follow the task's creation, as an invalidated session
    // takes no new tasks.
    session->finishTasksAndInvalidate();
}

// Turns the percentage into a bar position from 0 to 1: "42" gives 0.42 and a label ending in 42%.
// Outlets are weak and may be nil, so each is tested before use.
void TQProgressView::webViewProgressChange(const Value& percentage) {
    const int value = percentage.intValue();
    auto bar = progress();
    auto label = title();
    if (value != 100) {
        if (bar) bar->setProgress(static_cast<float>(value) / 100.0f);
        if (label) label->setText(Value(NSStringWithFormat("正在加载游戏 %d%%", value)));
    } else {
        // A finished load is not a started game: the page's own report completes the bar.
        if (bar) bar->setProgress(0.99f);
        if (label) label->setText(Value(std::string("正在加载游戏 99%")));
    }
}

// Completes the bar and label at once but leaves the overlay up for kRemoveDelay, so that the full
// bar can be seen. The delayed call goes to the current thread's run loop, which must be running
// for the removal to happen.
void TQProgressView::removeProgressView() {
    setNum(100);
    if (auto bar = progress()) bar->setProgress(1.0f);
    if (auto label = title()) label->setText(Value(NSStringWithFormat("%ld%%", 100L)));
    // If the overlay is gone before the delay ends, the lock fails and the call does nothing.
    std::weak_ptr<TQProgressView> weak = std::static_pointer_cast<TQProgressView>(shared_from_this());
    NSRunLoop::currentRunLoop()->performAfterDelay(kRemoveDelay, [weak] {
        if (auto overlay = weak.lock()) overlay->delayMethod();
    });
}

// The superview may hold the last reference, in which case this also runs the destructor and ends
// a fetch still under way.
void TQProgressView::delayMethod() { removeFromSuperview(); }

// A value that is neither nil, null nor text, such as a number, counts as not blank. An empty text
// passes the loop untouched and is blank.
bool TQProgressView::isBlankString(const Value& text) {
    if (text.isNil() || text.isNull()) return true;
    if (!text.isString()) return false;
    // The bytes are read as unsigned char because std::isspace is undefined for negative values,
    // which the bytes of Chinese text would give where char is signed.
    for (unsigned char c : text.str())
        if (!std::isspace(c)) return false;
    return true;
}

RT_REGISTER(TQProgressView, RT_OP("removeProgressView", &TQProgressView::removeProgressView),
            RT_OP("delayMethod", &TQProgressView::delayMethod));
RT_CLASS_DEFINED(TQProgressView)
