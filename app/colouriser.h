#pragma once

#include "image_pair.h"
#include "run.h"
#include "settings.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

// Colourises the window's images on a worker thread kept for the window's
// life, one job at a time. Its signals are emitted on the thread that made
// it, from its event loop. A job started, or a stop, ends the job at work
// at its next line, and nothing more is heard of that job.
class Colouriser : public QObject {
    Q_OBJECT
public:
    struct Job {
        chromaloom::DecoderSettings Settings;
        chromaloom::RunOptions Options;
        // Each colourised from its grey copy, in order.
        std::vector<chromaloom::SourceImage> Sources;
        // The first image's run reports its start and progress.
        bool Reports = true;
    };
    // What a job made: each source with its colour image, in the job's order.
    using Pairs = std::vector<chromaloom::ImagePair>;

    Colouriser();
    // Stops the job at work and waits for the worker.
    ~Colouriser() override;
    Colouriser(const Colouriser&) = delete;
    Colouriser& operator=(const Colouriser&) = delete;

    // Starts `job` in place of any job still going.
    void Start(Job job);
    // Ends the job going, if any.
    void Stop();

signals:
    // The first image's run has checked its settings and starts on the lines.
    void RunStarted();
    // Where the progress bar stands, 0 to 100; emitted only when it moves.
    void Progress(int position);
    void Finished(std::shared_ptr<Colouriser::Pairs> pairs);
    // The decoder's message, as it gave it.
    void Failed(QString message);

private:
    class Reporter;
    void Work();
    // Emits, through `emitSignal`, on the window's thread while job `number`
    // is still the one wanted.
    template <typename Emit>
    void Post(std::uint64_t number, Emit emitSignal);

    std::mutex mutex_;
    std::condition_variable wake_;
    std::optional<Job> pending_;
    std::uint64_t pendingNumber_ = 0;
    bool quit_ = false;
    // The job wanted: a run of any other stops at its next line.
    std::atomic<std::uint64_t> wanted_ = 0;
    std::thread worker_;
};
