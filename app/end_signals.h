#pragma once

// SIGTERM and SIGINT end the reader as closing its window does: the running download programs
// are ended at once, and the reader leaves its event loop, which destroys the window (a question
// the user is answering returns first). The handlers run on the GUI thread, from the event loop.
void EndOnTerminationSignals();

// Whether such a signal has come. One that comes while the reader starts (a question asked
// before the event loop runs) ends the start.
bool TerminationRequested();
// How many have come: work that runs in an event loop of its own tells by the count whether one
// came while it ran.
int TerminationRequests();
