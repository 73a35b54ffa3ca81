#pragma once

// SIGTERM and SIGINT end the reader as closing its window does: the running download programs
// are ended at once, and the reader leaves its event loop, which destroys the window (a question
// the user is answering returns first). The handlers run on the GUI thread, from the event loop.
void EndOnTerminationSignals();

// What such a signal does, for an end asked for otherwise (the window closed while work runs
// in a loop below the closing): counted as a request, downloads ended, the main loop left as
// soon as it is the one running.
void EndTheReader();

// Whether an end was asked for. One that comes while the reader starts (a question asked before
// the event loop runs) ends the start; one that comes while it asks the user something means no
// further question and no new job.
bool TerminationRequested();
// How many have come: work that runs in an event loop of its own tells by the count whether one
// came while it ran.
int TerminationRequests();
// Tests run many windows in one process, each as a fresh reader.
void ForgetTerminationRequests();
