#pragma once

namespace lumetrove {

/// Hands memory that has been freed back to the system. The C library keeps freed memory for the next
/// allocation, in a heap of its own for every thread that allocated; a program idle in the tray after
/// letting go of images and recognition engines would otherwise stay as large as it was at its busiest.
/// Takes a few milliseconds; any thread.
void returnFreedMemoryToSystem();

/// Makes every large block (a screen image, its encoding) a mapping of its own, which goes back to the system
/// as soon as it is freed. The C library otherwise raises that size to the largest block freed so far, after
/// which screen-sized images come from its heaps and stay there once freed: after a run of captures the program
/// would rest several megabytes larger than before it. Call once, at start, before other threads allocate.
void returnLargeBlocksWhenFreed();

/// Keeps the C library to two heaps, which all threads share. Left to itself it gives each thread that allocates a
/// heap of its own, and its trim gives back only the free pages between the blocks of such a heap, never its free
/// end: the rows a list load read on a worker thread stayed resident after the window closed to the tray (about
/// 240 bytes a screenshot, 24 MiB at 100k). With a single heap for all, the main thread waited on that heap's lock
/// whenever a worker allocated: while a worker read a large list at start, the window's first screenful came
/// about 25 ms later. Two keep the memory of one, measured after a run of captures and after a large list, and
/// the window's thread mostly to itself. Call once, at start, before other threads allocate.
void useFewHeaps();

} // namespace lumetrove
