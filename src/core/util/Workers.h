#pragma once
// Where long jobs run: never on Qt's global thread pool. The raster painter splits large fills
// across that pool and waits for them, so a job holding its threads (a transcription on a
// machine with one free processor) would freeze every window's painting until the job ended.
class QThreadPool;

namespace sk {

// The program's pool for long jobs (transcription, the player's loading and analysis, the
// audition, the effects sheet's stills, posters): at least four threads, so a transcription
// never holds up the player's own jobs, however few processors there are. Made on first use,
// owned by the application object.
QThreadPool& longJobs();

// Hands back to the system the memory a finished job freed. The allocator keeps what a job's
// threads freed (frames, decoders, encoders: hundreds of megabytes after a 1080p export) in pools
// of its own for their next use, so without this the program stays at the largest size any
// export, transcription or effects render took it to. Call it once the job's threads are done.
void giveBackMemory();
// Bounds how many pools the allocator keeps for the program's threads. Each pool keeps the free
// memory at its end, where giveBackMemory() cannot reach it; with a pool for each of the dozens
// of threads an export runs (decoders, the compositor's, the encoder's, the sound's), that was
// over a hundred megabytes kept after every 1080p export. With two, an export took the same time
// within a few per cent (its threads pass whole frames, not many small allocations, and each
// thread keeps a cache of its own small blocks). Call it first thing in main, before any thread
// starts.
void boundMemoryPools();
// Gives the memory back when the scope ends, however it ends.
struct GiveBackMemory {
    GiveBackMemory() = default;
    GiveBackMemory(const GiveBackMemory&) = delete;
    GiveBackMemory& operator=(const GiveBackMemory&) = delete;
    ~GiveBackMemory() { giveBackMemory(); }
};

// For a worker that must take only the idle time of the thread that starts it (so that on a
// busy or single processor it never stretches a turn of the window's event loop): ten steps
// nicer than the calling thread, read on the calling thread...
int idleNice();
// ...and set on the worker's own thread.
void setThreadNice(int nice);

} // namespace sk
