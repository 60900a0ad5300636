# The application shell: process entry and the application delegate, splash,
# login and forced-update scenes, the scene manager, the localisation table,
# the account bridge, the game-centre wrapper, and the game's screen, popup and
# scene bases.
xr_library(NAME xr_game_shell DIR game/shell ALONE XRNUVOClient.cpp XRRefillPopups.cpp DEPS xr_game_data xr_account xr_sound_bridge xr_display_cache xr_ui_text xr_ui_screens xr_ui_widgets xr_platform_services
       xr_platform_app xr_platform_foundation)

if(XR_TESTS)
  xr_tests(LABEL shell DIR tests/game/shell DEPS xr_game_shell xr_game_heroes_records xr_fakeserver xr_foldercache xr_libgen)
endif()
# The shell's benchmarks load the sample script's layouts.
xr_bench(NAME bench_game_shell SOURCES bench/bench_game_shell.cpp DEPS xr_game_shell xr_fakeserver xr_foldercache)

# xr-client against xr-fakeserver's sample script, headless on virtual time
# (25 s of it: the asset downloads are not waited for as the requests are):
# the actions asked for, a log without a failed library or image, and the
# screenshot the README promises.
if(XR_TESTS)
  # The shell with its bars: their white captions over the black stage, and in
  # the title row the back button's caption and the hero's portrait and stars.
  xr_client_test(NAME XrClient.AgainstTheSampleScriptAsksForHome LABEL shell
    ARGS --expect login --expect XRHomeLayer --expect NUVO_getPlayerCertificate --clean-log
         --picture "--size 320x480" --picture "--count 0,0,320,90=FFFFFF:200"
         --picture "--count 0,420,320,20=FFFFFF:100" --picture "--pixel 160,201=000000"
         --picture "--count 200,88,48,20=FFFFFF:10" --picture "--count 268,86,24,24=465A78:80"
         --picture "--count 268,111,24,9=FAC828:30")
  # The sample screen in the shell: its library loads (a clean log), the bars
  # keep their captions, the screen's panel fills the space between them with
  # its red badge and its five blue rows on it, and the note field lies along
  # the bottom.
  xr_client_test(NAME XrClient.AgainstTheSampleScriptShowsAClass LABEL shell
    ARGS --expect login --expect NUVO_getPlayerCertificate --refuse XRHomeLayer --clean-log
         --picture "--size 320x480" --picture "--count 0,0,320,20=FFFFFF:60"
         --picture "--count 0,420,320,12=FFFFFF:60" --picture "--count 10,436,300,30=FFFFFF:3000"
         --picture "--count 0,120,320,300=283250:80000" --picture "--blobs 0,120,320,300=E65046:1"
         --picture "--blobs 0,120,160,300=468CF0:5" --picture "--none 160,120,160,300=468CF0"
         -- --show SampleScreen)
  # The Game Center character list: the logged-in row, the header and the two
  # other characters, each on a line of its own (no text between the last two
  # rows, none below the list), over the popup's panel.
  xr_client_test(NAME XrClient.AgainstTheSampleScriptShowsTheCharacterList LABEL shell
    ARGS --expect login --expect XRAccountTransferCharacterSelect --refuse XRHomeLayer --clean-log
         --picture "--size 320x480" --picture "--count 20,80,280,330=283250:60000"
         --picture "--count 40,118,60,16=FFFFFF:20" --picture "--count 180,118,60,16=FFFFFF:20"
         --picture "--count 40,136,80,16=FFFFFF:20" --picture "--count 180,188,60,16=FFFFFF:20"
         --picture "--count 180,252,60,16=FFFFFF:20" --picture "--none 20,228,280,20=FFFFFF"
         --picture "--none 20,270,280,140=FFFFFF"
         -- --show XRAccountTransferCharacterSelect --params "{}")
  # The name-change popup over the shell (the intro's name page): the guide's
  # request with his name in its colour, the guide's red dot just left of it
  # at its height, and the keyboard button below it.
  xr_client_test(NAME XrClient.AgainstTheSampleScriptShowsTheNameChange LABEL shell
    ARGS --expect login --expect XRNameChangePopup --refuse XRHomeLayer --clean-log
         --picture "--size 320x480" --picture "--count 40,180,90,20=6666FF:40"
         --picture "--count 130,180,160,20=FFFFFF:60" --picture "--count 96,280,128,48=283250:5000"
         --picture "--blobs 0,170,40,40=E65046:1" --picture "--count 16,182,22,16=E65046:250"
         --picture "--none 0,0,320,170=E65046" --picture "--none 0,210,320,270=E65046"
         -- --show XRNameChangePopup --params "{}")
  # A new player's first intro page, waiting for a tap: its first panel with
  # the first bubble, the tap hint along the bottom, and nothing of the
  # second panel yet; the shell is not asked for.
  xr_client_test(NAME XrClient.AgainstTheNewPlayerScriptShowsTheIntro LABEL shell SCRIPT newplayer
    ARGS --expect login --refuse XRHomeLayer --clean-log
         --picture "--size 320x480" --picture "--count 16,16,288,128=283250:30000"
         --picture "--count 262,24,24,24=468CF0:200" --picture "--count 40,420,200,20=FFFFFF:100"
         --picture "--none 16,160,288,240=283250" --picture "--none 250,150,50,50=468CF0")
  # The max-accounts popup: its title, and the two bound characters each on a
  # row of its own with UNLINK under the level, nothing below them.
  xr_client_test(NAME XrClient.AgainstTheSampleScriptShowsTheMaxAccounts LABEL shell
    ARGS --expect login --expect XRMaxAccountsPopup --refuse XRHomeLayer --clean-log
         --picture "--size 320x480" --picture "--count 40,56,180,16=FFFFFF:100"
         --picture "--count 180,160,60,20=FFFFFF:15" --picture "--count 180,222,60,20=FFFFFF:15"
         --picture "--count 180,182,60,16=FFFFFF:15" --picture "--count 180,236,60,16=FFFFFF:15"
         --picture "--none 20,250,280,150=FFFFFF"
         -- --show XRMaxAccountsPopup --params "{}")
  # The e-mail popup of a bound character: its title, the retrieve field,
  # the bound panel's texts and the address, the captions of its two
  # buttons below them, nothing further down.
  xr_client_test(NAME XrClient.AgainstTheSampleScriptShowsTheAccountTransfer LABEL shell
    ARGS --expect login --expect XRAccountTransfer --refuse XRHomeLayer --clean-log
         --picture "--size 320x480" --picture "--count 60,68,120,16=FFFFFF:40"
         --picture "--count 32,92,120,16=FFFFFF:40" --picture "--count 32,132,120,16=FFFFFF:40"
         --picture "--count 32,198,110,18=FFFFFF:40" --picture "--none 20,230,280,14=FFFFFF"
         --picture "--count 36,248,96,16=FFFFFF:30" --picture "--count 156,248,96,16=FFFFFF:30"
         --picture "--none 20,272,280,138=FFFFFF"
         -- --show XRAccountTransfer --params "{}")
  # The More menu: each button's title and description inside its own
  # panel (here the bank's), nothing of them down in the gap before the next.
  xr_client_test(NAME XrClient.AgainstTheSampleScriptShowsTheMoreMenu LABEL shell
    ARGS --expect login --expect NUVO_getPlayerCertificate --refuse XRHomeLayer --clean-log
         --picture "--size 320x480" --picture "--count 20,258,60,18=FFFFFF:30"
         --picture "--count 20,280,260,16=C8D2DC:30" --picture "--none 20,298,280,26=FFFFFF"
         --picture "--none 20,298,280,26=C8D2DC"
         -- --show XRMoreLayer --params "{\"playerLevel\":17}")
  # The settings popup: both section titles and the first toggle row's
  # caption are seen, nothing in the gap under that caption.
  xr_client_test(NAME XrClient.AgainstTheSampleScriptShowsTheSettings LABEL shell
    ARGS --expect login --expect XRSettingsPopup --refuse XRHomeLayer --clean-log
         --picture "--size 320x480" --picture "--count 38,88,120,18=FFFFFF:40"
         --picture "--count 38,248,110,18=FFFFFF:40" --picture "--count 38,126,140,16=FFFFFF:30"
         --picture "--none 30,145,260,38=FFFFFF" --picture "--count 225,118,40,24=468CF0:50"
         -- --show XRSettingsPopup --params "{}")
  # The help popup: the first topic's caption whole in its row, nothing in
  # the gap before the second.
  xr_client_test(NAME XrClient.AgainstTheSampleScriptShowsTheHelpTopics LABEL shell
    ARGS --expect login --expect XRSettingsHelpPopup --refuse XRHomeLayer --clean-log
         --picture "--size 320x480" --picture "--count 38,86,60,16=FFFFFF:30"
         --picture "--none 30,101,200,18=FFFFFF"
         -- --show XRSettingsHelpPopup --params "{}")
  # The FAQ: the selected tab's panel, the seventh topic's caption in its
  # row at the bottom of the pane, and the forum line's green link after the
  # rows, out of view below them (not drawn over the last topic).
  xr_client_test(NAME XrClient.AgainstTheSampleScriptShowsTheFAQ LABEL shell
    ARGS --expect login --expect XRSettingsFAQPopup --refuse XRHomeLayer --clean-log
         --picture "--size 320x480" --picture "--tolerance 40" --picture "--count 120,86,80,24=283250:300"
         --picture "--count 30,384,260,18=FFFFFF:5" --picture "--none 30,400,260,40=AAE3AE"
         -- --show XRSettingsFAQPopup --params "{}")
  # The feedback popup: both buttons' captions.
  xr_client_test(NAME XrClient.AgainstTheSampleScriptShowsTheFeedback LABEL shell
    ARGS --expect login --expect XRSettingsFeedbackPopup --refuse XRHomeLayer --clean-log
         --picture "--size 320x480" --picture "--count 60,235,120,20=FFFFFF:30"
         --picture "--count 60,295,150,20=FFFFFF:30"
         -- --show XRSettingsFeedbackPopup)
  # The legal popup: its first and last document rows, each caption inside
  # its row's box (none of them out left of the boxes).
  xr_client_test(NAME XrClient.AgainstTheSampleScriptShowsTheLegalPopup LABEL shell
    ARGS --expect login --refuse XRHomeLayer --clean-log
         --picture "--size 320x480" --picture "--count 40,148,60,18=FFFFFF:20"
         --picture "--count 40,306,90,18=FFFFFF:20" --picture "--none 0,128,38,230=FFFFFF"
         -- --show XRLegalPopup)
  # The generic confirm popup, as the More screen's forums button opens it
  # (the sample envelope holds its texts): the panel centred, the title band
  # with the close button inside the window at its right, the message in the
  # panel and both buttons below it.
  xr_client_test(NAME XrClient.AgainstTheSampleScriptShowsTheGenericPopup LABEL shell
    ARGS --expect login --expect XRGenericPopup --refuse XRHomeLayer --clean-log
         --picture "--size 320x480" --picture "--count 30,184,200,10=283250:1500"
         --picture "--count 262,186,32,32=E65046:300" --picture "--none 0,150,20,180=283250"
         --picture "--none 301,150,19,180=283250" --picture "--count 30,224,260,30=FFFFFF:60"
         --picture "--blobs 20,255,280,40=468CF0:2"
         -- --show XRGenericPopup --params "{}")
  # The translators' test screen: the client text in its plank, its colour
  # tag read (the red word), not shown.
  xr_client_test(NAME XrClient.AgainstTheSampleScriptShowsTheLocalizeTest LABEL shell
    ARGS --expect login --expect XRLocalizeTestLayer --refuse XRHomeLayer --clean-log
         --picture "--size 320x480" --picture "--tolerance 40" --picture "--count 8,228,300,16=FFFFFF:60"
         --picture "--count 60,268,50,14=FF6060:10"
         -- --show XRLocalizeTestLayer --params "{}")
endif()
