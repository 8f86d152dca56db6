// Runs the exit sequence over and over, the window's place one pixel further on each
// time than the settings had it, until it is killed. Says "ready" once started.
#include <cstdio>
#include <memory>

#include "app/MainUnit.h"
#include "options/OptionsUnit.h"
#include "platform/vcl/application.h"
#include "support/fake_mixer.h"

int main(int argc, char** argv) {
  vcl::InitApplication(argc, argv);
  winmm::InstallMixerService(
      std::make_unique<fake::FakeMixerService>(std::vector<fake::Device>{fake::StandardDevice()}));
  vcl::Application->CreateForm(MainForm);
  std::puts("ready");
  std::fflush(stdout);
  for (int i = MainForm->Left() + 1;; ++i) {
    MainForm->SetBounds(i, i, 544, 379);
    MainForm->ExitSequence();
  }
}
