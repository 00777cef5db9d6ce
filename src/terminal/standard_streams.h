// What both programs do first about their standard streams, before any file is opened.
#pragma once

// Opens /dev/null on each of the descriptors 0, 1 and 2 that is closed, so that no file the
// program opens later becomes standard input, output or error and takes what is meant for them.
// The stand-in for a closed output refuses writes (it is opened for reading only), so a
// program that writes there fails as it would on the closed descriptor. Nothing on Windows,
// where the C library does not hand out the standard descriptors' numbers to files.
void keepStandardDescriptorsOpen();

// A write to a pipe whose reader has gone fails (EPIPE) instead of ending the process by
// SIGPIPE, so that the program reports it and finishes what it writes elsewhere.
void reportBrokenPipesAsWriteErrors();

// Windows' C runtime leaves standard error unbuffered, and standard output too where it is a
// console, and the console draws each write on its own: a progress line or a distance line
// written character by character is redrawn as often as it has characters, which doubles a
// short phase under Wine's console. With a buffer each insertion into std::cerr (which flushes
// after every insertion), and each line the programs end with std::endl or flush, reaches the
// console as one write. Nothing elsewhere, where the C library's buffering serves.
void bufferStandardStreamsOnWindows();
