# Every server of the site answers: each HTTP host's ping, each FTP account's login, and each
# upload host both ways on its one port.
servers_password() { demo_ini_section ftp | sed -n "s/^$1_password=//p"; }
while IFS='=' read -r servers_role servers_host; do
  case $servers_role in
    *_ftp)
      while IFS='=' read -r servers_key servers_user; do
        [[ $servers_key == *_user ]] || continue
        # The password goes to curl on stdin, never on a command line.
        printf 'user = "%s:%s"\n' "$servers_user" "$(servers_password "${servers_key%_user}")" |
          curl -sf -K - -o /dev/null "ftp://$servers_host/" && servers_code=0 || servers_code=$?
        demo_report "$servers_role $servers_host login $servers_user" "$servers_code"
      done < <(demo_ini_section ftp) ;;
    upload_host*)
      # The confirmation goes there over HTTP, the video over FTP with the video-upload account.
      servers_ping=$(curl -sf "http://$servers_host/__devsite/ping") &&
        [[ $servers_ping == *"\"$servers_role\""* ]] && servers_code=0 || servers_code=1
      demo_report "$servers_role http://$servers_host/ answers" "$servers_code"
      servers_user=$(demo_ini_section ftp | sed -n 's/^upload_user=//p')
      printf 'user = "%s:%s"\n' "$servers_user" "$(servers_password upload)" |
        curl -sf -K - -o /dev/null "ftp://$servers_host/" && servers_code=0 || servers_code=$?
      demo_report "$servers_role ftp://$servers_host/ login $servers_user" "$servers_code" ;;
    *)
      curl -sf -o /dev/null "http://$servers_host/__devsite/ping" && servers_code=0 || servers_code=$?
      demo_report "$servers_role http://$servers_host/ answers" "$servers_code" ;;
  esac
done < <(demo_ini_section hosts)
