// Tarnwick: the program's entry.
#include "app/Glyphs.h"
#include "app/MainUnit.h"
#include "options/OptionsUnit.h"
#include "platform/desktop/x11_desktop.h"
#include "platform/vcl/application.h"
#include "platform/winmm/alsa/alsa_mixer_service.h"

int main(int argc, char** argv) {
  vcl::TApplication* application = vcl::InitApplication(argc, argv);
  winmm::InstallMixerService(winmm::CreateAlsaMixerService());
  desktop::InstallX11Desktop();
  application->SetIcon(ProgramIcon());
  application->CreateForm(MainForm);
  application->CreateForm(OptionsForm);
  application->Run();
  vcl::Halt(0);
}
