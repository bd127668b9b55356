# A page hands the running client a play page's address: a second qiro with "play=".
play_address="kivoqiro://&play=http://$(demo_host main)/v/demo.html"
play_code=$(demo_hand_over "$play_address")
demo_say "a second qiro handed \"$play_address\" over and ended with $play_code"
demo_check "the second qiro handed its command line to the first (exit code 1)" test "$play_code" = 1
demo_check "the first qiro is still running" demo_qiro_running
demo_shot after_play
