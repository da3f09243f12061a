// The chosen back ends (BackEnds.h): one set for the whole run, chosen by InitPlatform.
#include "platform/BackEnds.h"

#include <atomic>

namespace {

// Atomic pointers hold the window and message box back ends in use; they start at the headless
// objects, so both getters work before ChooseBackEnds has run.
WindowBackEnd gHeadlessWindow;
MessageBoxBackEnd gHarnessBoxes;
std::atomic<WindowBackEnd*> gWindowBackEnd{&gHeadlessWindow};
std::atomic<MessageBoxBackEnd*> gMessageBoxBackEnd{&gHarnessBoxes};

}  // namespace

WindowBackEnd& GetWindowBackEnd() { return *gWindowBackEnd.load(); }
MessageBoxBackEnd& GetMessageBoxBackEnd() { return *gMessageBoxBackEnd.load(); }

bool ChooseBackEnds(std::string_view video, bool answeredBoxes) {
    if (video == "sdl") {
        gWindowBackEnd.store(&SdlWindowBackEndInstance());
        gMessageBoxBackEnd.store(answeredBoxes ? &gHarnessBoxes : &SdlMessageBoxBackEndInstance());
        return true;
    }
    // An unknown name also lands here: the headless pair is installed, and only the result tells
    // it from "headless".
    gWindowBackEnd.store(&gHeadlessWindow);
    gMessageBoxBackEnd.store(&gHarnessBoxes);
    return video == "headless";
}
