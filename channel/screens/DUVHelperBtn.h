// DUVHelperBtn: the floating helper button the channel keeps over the game
// once a player has logged in, and the owner of the online-time report.
//
// The button hangs half off-screen at an edge of the top window
// (DUVWindowManager). The player may drag it anywhere; on release it docks
// at the nearest edge within 60 points (left, top, right, bottom), shown in
// full 60 points inside the edge where half of it would sit under the home
// indicator (landscape, left edge) or the status bar (portrait, top edge),
// and stays where it was let go when no edge is that near. The edge rules
// use the window size taken when the button was made: a later rotation
// does not change them. A touch that lifts without having moved 30 points
// from the centre is a tap: it opens the user centre in a window of its own
// (through the ZQUserCenter seam; without a user centre it logs and opens
// nothing). A logout there reaches the game as a login failure "-9".
//
// The online-time report: from each successful login on, "login/setTime"
// every 120 s (the first 120 s after the login). A reply of -2 (the day's
// play time is used up) stops that timer and covers the game with the
// game-over view, on the game's own window so that it stays when an SDK
// window in front closes; a -2 for a timer a logout already stopped shows
// nothing. There is only ever one timer: a new login cancels the one still
// running before it starts its own.
//
// Logging out (the user centre's logout, logOut()) stores login style 2,
// so the next login screen does not sign the same account straight back in.
//
// Threads: main thread only. The timer fires on a global queue and hands
// each tick to the main queue, where the report is sent.
#pragma once

#include <memory>

#include "channel/core/ZQBaseResponse.h"
#include "channel/core/ZQScreens.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIWindow.h"

class DUVHelperBtn : public UIButton {
    RT_CLASS_DECLARED(DUVHelperBtn, UIButton)
    // The top window's size when the button was made.
    RT_PROPERTY_READONLY(double, keyWindowWidth, setKeyWindowWidth)
    RT_PROPERTY_READONLY(double, keyWindowHeight, setKeyWindowHeight)
    // A drag is under way.
    RT_PROPERTY(bool, isMoving, setIsMoving)
    // 0 docked half off-screen, 1 shown in full. Setting it moves a button
    // shown in full that sits on an edge 60 points inward.
    RT_PROPERTY_DIDSET(int64_t, status, setStatus, moveWhenTouchToChangesStatus)
    // The last docking direction (Direction).
    RT_PROPERTY(int64_t, btnAnimations, setBtnAnimations)
    // 1 when the stored height is greater than the stored width (portrait).
    RT_PROPERTY(int64_t, screenFlag, setScreenFlag)
    // Drag phase: 0 idle, 1 first move seen, 2 dragging.
    RT_PROPERTY(int64_t, touchCount, setTouchCount)
    // The accepted login answer of the last login (kept, not read here).
    RT_PROPERTY(std::shared_ptr<LoginResult>, loginData, setLoginData)

public:
    enum Direction : int64_t { Left = 0, Top = 1, Right = 2, Bottom = 3, NoEdge = 4 };
    static constexpr CGFloat kEdge = 60;           // docking distance, and the inward offset
    static constexpr CGFloat kDragThreshold = 30;  // how far a touch must move to be a drag
    static constexpr double kPointsPerSecond = 600;
    static constexpr double kDockDuration = 0.1;
    static constexpr int64_t kReportInterval = 120;  // seconds

    // The one helper button, made on first use (on the top window, docked at
    // its right edge) and never released.
    static std::shared_ptr<DUVHelperBtn> shared();
    // Shows the shared button and brings it to the front of its window,
    // unless the player switched it off (ShareVale isHideSuspend).
    static void show();
    static void hide();
    // Tests only: cancels the timer, closes the user-centre window and drops
    // the shared button, so the next shared() makes a new one.
    static void resetSharedForTesting();

    // Frame, look and window as the shared button starts.
    void initWithFrame(CGRect frame) override;

    // After each successful login, in this order: the login's failure
    // block (kept for the logout), its answer, then the report's timer.
    void setFailedBlock(ZQScreens::LoginFailed block) { failedBlock_ = std::move(block); }
    const ZQScreens::LoginFailed& FailedBlock() const { return failedBlock_; }
    void startTimer();

    // The online-time timer now stored (null when none), and its setter
    // (the channel entry's logout cancels it and clears it).
    dispatch_source_t timer() const { return timer_; }
    void setTimer(dispatch_source_t timer) { timer_ = std::move(timer); }

    // The user centre's logout: stops the timer, stores login style 2, tells
    // the game ("注销", "-9" through the failure block) and closes the
    // user-centre window. The button stays hidden.
    void logOut();

    // The user-centre window while it is open (null otherwise).
    std::shared_ptr<UIWindow> keyWindow() const { return keyWindow_; }

    // --- what the button does (operations of its own) -------------------------------
    void touchesMoved(const UITouchSet& touches, UIEvent* event) override;
    // Touch up inside: a tap opens the user centre, a drag docks.
    void endDo();
    int64_t checkingDirection() const;
    void startAnimation(int64_t direction);
    // Moves the centre to the point at 600 points per second.
    void starMoveToCenter(CGPoint point);
    void moveWhenTouchToChangesStatus();
    void recordScreenStatus();
    void doShowHelperVC();
    void destoryWindow();
    void requestTimer();

private:
    void setDockedImage(const char* image, UIEdgeInsets insets);

    ZQScreens::LoginFailed failedBlock_;
    dispatch_source_t timer_;
    std::shared_ptr<UIWindow> keyWindow_;
};
