// Runs the exit sequence over and over, the window's place one pixel further on each
// time than the settings had it, until it is killed. Says "ready" once started.
#include <cstdio>
#include <memory>

#include "app/MainUnit.h"
#include "options/OptionsUnit.h"
#include "platform/registry/registry.h"
#include "platform/vcl/application.h"
#include "support/fake_mixer.h"

int main(int argc, char** argv) {
  vcl::InitApplication(argc, argv);
  winmm::InstallMixerService(
      std::make_unique<fake::FakeMixerService>(std::vector<fake::Device>{fake::StandardDevice()}));
  vcl::Application->CreateForm(MainForm);
  std::puts("ready");
  std::fflush(stdout);
  // On from the stored place, not the window's: a start may pull a place that left the
  // screen back onto it.
  vcl::TRegistry reg;
  if (!reg.OpenKey("Software\\Tarnwick", false)) return 1;
  for (int i = reg.ReadInteger("x") + 1;; ++i) {
    MainForm->SetBounds(i, i, 544, 379);
    MainForm->ExitSequence();
  }
}
