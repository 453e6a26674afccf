// The espeak-ng binding of the speech manager. The engine is one per process:
// it is set up on first use, for playback or for synthesis into memory, and
// stays so until the process ends. The library, with the sixteen audio and
// codec libraries it brings, is loaded then too, not at the program's start,
// which it would hold up before the first window shows.

#include "client/Speech.h"
#include "client/LibrarySymbols.h"

#include <espeak-ng/speak_lib.h>

#include <dlfcn.h>

#include <mutex>

namespace {

enum class EEngineMode { kNone, kPlayback, kMemory, kFailed };

std::mutex gEngineLock;
EEngineMode gEngineMode = EEngineMode::kNone;
int gSampleRate = 0;

// The library's functions this binding calls.
struct SEspeak
{
    decltype(&espeak_Initialize) initialize = nullptr;
    decltype(&espeak_SetVoiceByName) setVoiceByName = nullptr;
    decltype(&espeak_Synth) synth = nullptr;
    decltype(&espeak_IsPlaying) isPlaying = nullptr;
    decltype(&espeak_Cancel) cancel = nullptr;
    decltype(&espeak_SetSynthCallback) setSynthCallback = nullptr;
};
SEspeak gEspeak;

// Loads the library once; false when it or one of its functions is missing.
// Called with gEngineLock held.
bool _LoadEspeak()
{
    void* library = ::dlopen("libespeak-ng.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!library)
        return false;
    SEspeak found;
    if (!FindLibrarySymbol(library, "espeak_Initialize", found.initialize)
        || !FindLibrarySymbol(library, "espeak_SetVoiceByName", found.setVoiceByName)
        || !FindLibrarySymbol(library, "espeak_Synth", found.synth)
        || !FindLibrarySymbol(library, "espeak_IsPlaying", found.isPlaying)
        || !FindLibrarySymbol(library, "espeak_Cancel", found.cancel)
        || !FindLibrarySymbol(library, "espeak_SetSynthCallback", found.setSynthCallback)) {
        ::dlclose(library);
        return false;
    }
    gEspeak = found; // the library stays for the life of the process
    return true;
}

// Sets the engine up in the wanted mode; false when it failed or already
// runs in the other mode. Called with gEngineLock held.
bool _PrepareEngine(EEngineMode wanted)
{
    if (gEngineMode == wanted)
        return true;
    if (gEngineMode != EEngineMode::kNone)
        return false;
    if (!_LoadEspeak()) {
        gEngineMode = EEngineMode::kFailed;
        return false;
    }
    const espeak_AUDIO_OUTPUT output
        = wanted == EEngineMode::kPlayback ? AUDIO_OUTPUT_PLAYBACK : AUDIO_OUTPUT_SYNCHRONOUS;
    // Without DONT_EXIT a missing voice data folder ends the whole process.
    const int rate = gEspeak.initialize(output, 0, nullptr, espeakINITIALIZE_DONT_EXIT);
    if (rate <= 0 || gEspeak.setVoiceByName("en") != EE_OK) {
        gEngineMode = EEngineMode::kFailed;
        return false;
    }
    gSampleRate = rate;
    gEngineMode = wanted;
    return true;
}

// Plain text: no markup and no phoneme input, whatever the text holds.
int _Synth(const CCString& text, void* userData)
{
    return gEspeak.synth(
        text.GetCString(), text.GetLength() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr, userData);
}

class CEspeakSynthesizer : public ISpeechSynthesizer
{
public:
    bool IsBusy() override
    {
        std::lock_guard<std::mutex> hold(gEngineLock);
        return gEspeak.isPlaying() != 0;
    }
    int Speak(const CCString& text) override
    {
        std::lock_guard<std::mutex> hold(gEngineLock);
        return _Synth(text, nullptr);
    }
    void Cancel() override
    {
        std::lock_guard<std::mutex> hold(gEngineLock);
        gEspeak.cancel();
    }
};

struct SMemoryTarget
{
    std::vector<int16_t>* samples;
};

int _CollectSamples(short* wav, int count, espeak_EVENT* events)
{
    if (wav && count > 0 && events && events->user_data) {
        auto* target = static_cast<SMemoryTarget*>(events->user_data);
        target->samples->insert(target->samples->end(), wav, wav + count);
    }
    return 0; // go on
}

} // namespace

std::unique_ptr<ISpeechSynthesizer> OpenEspeakSynthesizer()
{
    std::lock_guard<std::mutex> hold(gEngineLock);
    if (!_PrepareEngine(EEngineMode::kPlayback))
        return nullptr;
    return std::make_unique<CEspeakSynthesizer>();
}

bool EspeakSynthesizeToMemory(const CCString& text, std::vector<int16_t>& samples, int& sampleRate)
{
    samples.clear();
    sampleRate = 0;
    std::lock_guard<std::mutex> hold(gEngineLock);
    if (!_PrepareEngine(EEngineMode::kMemory))
        return false;
    SMemoryTarget target { &samples };
    gEspeak.setSynthCallback(_CollectSamples);
    const int result = _Synth(text, &target);
    if (result != EE_OK)
        return false;
    sampleRate = gSampleRate;
    return true;
}
