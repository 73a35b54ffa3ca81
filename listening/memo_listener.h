#pragma once

// What the canvas and the frame's commands may ask of the memo on show. MyFrame implements it;
// the canvas holds only this interface, so it never depends on the frame.
class IProcMemoListener {
public:
    virtual ~IProcMemoListener() = default;
    virtual void GoToMemo(int number) = 0;
    virtual void NextMemo(int startAfter) = 0;
    virtual void PrevMemo(int startBefore) = 0;
    virtual void DeleteMemo(int number, int entryNo) = 0;
    virtual void StopPlayback() = 0;
    virtual void ShowScript() = 0;
    virtual void HideScript() = 0;
};
