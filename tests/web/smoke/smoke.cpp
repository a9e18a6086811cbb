// The web build's smoke program: every library the browser game links, used once, then a frame per
// animation frame. It writes one console line per step ("SMOKE <step> ok|failed ...") so a browser test
// can follow it, "SMOKE frame 1" after the first presented frame (with a performance mark
// "smoke-first-frame"), and "SMOKE tap X Y" / "SMOKE text T" for the input it receives, X and Y in
// canvas pixels.
#include <SDL.h>
#include <SDL_image.h>
#include <SDL_mixer.h>
#include <SDL_ttf.h>
#include <emscripten.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "smoke.pb.h"

namespace {

constexpr int WIDTH = 390;
constexpr int HEIGHT = 480;
constexpr int SAMPLE_RATE = 22050;

// A disc and a square on a transparent background: nanosvg's paths and fills.
constexpr char SVG[] =
    "<svg xmlns='http://www.w3.org/2000/svg' width='120' height='120' viewBox='0 0 120 120'>"
    "<rect x='10' y='10' width='100' height='100' rx='12' fill='#2050d0'/>"
    "<circle cx='60' cy='60' r='36' fill='#f0c020'/></svg>";

struct Smoke {
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* text = nullptr;
  SDL_Texture* picture = nullptr;
  Mix_Chunk* beep = nullptr;
  SDL_Rect textRect{};
  SDL_Rect pictureRect{};
  uint64_t frames = 0;
  int failures = 0;
};

Smoke smoke;

void Report(const char* step, bool ok, const std::string& detail = {}) {
  if (!ok) {
    ++smoke.failures;
  }
  std::printf("SMOKE %s %s%s%s\n", step, ok ? "ok" : "failed", detail.empty() ? "" : " ", detail.c_str());
}

bool ProtobufRoundTrip() {
  fourinarow::smoke::Probe probe;
  probe.set_text("four in a row \xe2\x9c\x93");
  probe.set_ticket(0xfedcba9876543210ULL);
  for (uint32_t column = 0; column < 7; ++column) {
    auto* move = probe.add_moves();
    move->set_column(column);
    move->set_player(column % 2 == 0 ? 1 : -1);
  }
  const std::string bytes = probe.SerializeAsString();
  fourinarow::smoke::Probe back;
  if (!back.ParseFromString(bytes) || back.text() != probe.text() || back.ticket() != probe.ticket() ||
      back.moves_size() != 7 || back.moves(6).column() != 6 || back.moves(5).player() != -1) {
    return false;
  }
  // Truncated bytes must be refused, not half-read.
  fourinarow::smoke::Probe cut;
  return !cut.ParseFromString(bytes.substr(0, bytes.size() - 3));
}

// A 0.1 s 440 Hz tone as a WAV file in memory, loaded through SDL_mixer's WAV decoder.
std::vector<uint8_t> ToneWav() {
  const uint32_t samples = SAMPLE_RATE / 10;
  const uint32_t dataBytes = samples * 2;
  std::vector<uint8_t> wav;
  auto put = [&wav](uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
      wav.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
  };
  auto tag = [&wav](const char* four) { wav.insert(wav.end(), four, four + 4); };
  tag("RIFF");
  put(36 + dataBytes, 4);
  tag("WAVE");
  tag("fmt ");
  put(16, 4);
  put(1, 2);  // PCM
  put(1, 2);  // mono
  put(SAMPLE_RATE, 4);
  put(SAMPLE_RATE * 2, 4);
  put(2, 2);
  put(16, 2);
  tag("data");
  put(dataBytes, 4);
  for (uint32_t i = 0; i < samples; ++i) {
    const double v = std::sin(2.0 * M_PI * 440.0 * i / SAMPLE_RATE) * 8000.0;
    put(static_cast<uint16_t>(static_cast<int16_t>(v)), 2);
  }
  return wav;
}

void Setup() {
  const bool video = SDL_Init(SDL_INIT_VIDEO | SDL_INIT_TIMER | SDL_INIT_EVENTS) == 0;
  Report("sdl", video, video ? SDL_GetRevision() : SDL_GetError());
  if (!video) {
    return;
  }
  smoke.window = SDL_CreateWindow("smoke", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, WIDTH, HEIGHT, 0);
  smoke.renderer = smoke.window != nullptr ? SDL_CreateRenderer(smoke.window, -1, 0) : nullptr;
  SDL_RendererInfo info{};
  if (smoke.renderer != nullptr) {
    SDL_GetRendererInfo(smoke.renderer, &info);
  }
  Report("renderer", smoke.renderer != nullptr, smoke.renderer != nullptr ? info.name : SDL_GetError());
  if (smoke.renderer == nullptr) {
    return;
  }

  bool ttf = TTF_Init() == 0;
  TTF_Font* font = ttf ? TTF_OpenFont("/assets/DejaVuSans.ttf", 32) : nullptr;
  SDL_Surface* surface = font != nullptr
                             ? TTF_RenderUTF8_Blended(font, "Four in a row \xe2\x9c\x93", SDL_Color{255, 255, 255, 255})
                             : nullptr;
  if (surface != nullptr) {
    smoke.text = SDL_CreateTextureFromSurface(smoke.renderer, surface);
    smoke.textRect = SDL_Rect{(WIDTH - surface->w) / 2, 40, surface->w, surface->h};
    SDL_FreeSurface(surface);
  }
  if (font != nullptr) {
    TTF_CloseFont(font);
  }
  Report("ttf", smoke.text != nullptr, smoke.text != nullptr ? "" : TTF_GetError());

  const int imageFlags = IMG_Init(IMG_INIT_PNG | IMG_INIT_JPG);
  SDL_RWops* svgData = SDL_RWFromConstMem(SVG, sizeof(SVG) - 1);
  SDL_Surface* svg = IMG_LoadSVG_RW(svgData);
  SDL_RWclose(svgData);
  if (svg != nullptr) {
    smoke.picture = SDL_CreateTextureFromSurface(smoke.renderer, svg);
    smoke.pictureRect = SDL_Rect{(WIDTH - svg->w * 2) / 2, 140, svg->w * 2, svg->h * 2};
    SDL_FreeSurface(svg);
  }
  Report("image", smoke.picture != nullptr && (imageFlags & IMG_INIT_PNG) != 0,
         smoke.picture != nullptr ? "svg" : IMG_GetError());

  // NOTE: the page's AudioContext may start suspended until a user gesture; SDL resumes it then.
  bool audio = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0 && Mix_OpenAudio(SAMPLE_RATE, AUDIO_S16SYS, 2, 1024) == 0;
  if (audio) {
    const std::vector<uint8_t> wav = ToneWav();
    smoke.beep = Mix_LoadWAV_RW(SDL_RWFromConstMem(wav.data(), static_cast<int>(wav.size())), 1);
    audio = smoke.beep != nullptr && Mix_PlayChannel(-1, smoke.beep, 0) >= 0;
  }
  Report("mixer", audio, audio ? SDL_GetCurrentAudioDriver() : Mix_GetError());

  Report("protobuf", ProtobufRoundTrip(), GOOGLE_PROTOBUF_VERSION == 3021012 ? "3.21.12" : "other version");
  SDL_StartTextInput();
}

void Frame() {
  SDL_Event event;
  while (SDL_PollEvent(&event)) {
    // A touch arrives as a finger event and again as a synthesised mouse event: count it once.
    if (event.type == SDL_FINGERDOWN) {
      std::printf("SMOKE tap %d %d\n", static_cast<int>(std::lround(event.tfinger.x * WIDTH)),
                  static_cast<int>(std::lround(event.tfinger.y * HEIGHT)));
    } else if (event.type == SDL_MOUSEBUTTONDOWN && event.button.which != SDL_TOUCH_MOUSEID) {
      std::printf("SMOKE click %d %d\n", event.button.x, event.button.y);
    } else if (event.type == SDL_TEXTINPUT) {
      std::printf("SMOKE text %s\n", event.text.text);
    }
  }
  const uint8_t shade = static_cast<uint8_t>(40 + (smoke.frames / 2) % 40);
  SDL_SetRenderDrawColor(smoke.renderer, 20, 30, shade, 255);
  SDL_RenderClear(smoke.renderer);
  if (smoke.picture != nullptr) {
    SDL_RenderCopy(smoke.renderer, smoke.picture, nullptr, &smoke.pictureRect);
  }
  if (smoke.text != nullptr) {
    SDL_RenderCopy(smoke.renderer, smoke.text, nullptr, &smoke.textRect);
  }
  SDL_RenderPresent(smoke.renderer);
  if (++smoke.frames == 1) {
    EM_ASM(performance.mark('smoke-first-frame'));
    std::printf("SMOKE frame 1 failures=%d\n", smoke.failures);
  }
}

}  // namespace

int main() {
  Setup();
  if (smoke.renderer == nullptr) {
    std::printf("SMOKE done failures=%d\n", smoke.failures);
    return 1;
  }
  emscripten_set_main_loop(Frame, 0, 0);
  return 0;
}
