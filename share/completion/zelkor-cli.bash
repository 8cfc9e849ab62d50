# bash completion for zelkor-cli and its diff command. The options are read
# from the program's own --help (and diff --help), so they never fall behind
# it; --format, --key and the paths are completed with their values.
_zelkor_cli() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
  local help_command=("${COMP_WORDS[0]}")
  COMPREPLY=()
  # diff is only a command as the first argument.
  if ((COMP_CWORD > 1)) && [[ ${COMP_WORDS[1]} == diff ]]; then
    help_command+=(diff)
    case $prev in
      --format)
        COMPREPLY=($(compgen -W "human csv" -- "$cur"))
        return
        ;;
      --key)
        # A comma-separated list: complete its last field.
        local fields="course coursecode department departmentcode subject subjectcode division
                      divisioncode divisionscode classname classsection year semester instructor
                      students school time location callnumber"
        local done_part=
        [[ $cur == *,* ]] && done_part=${cur%,*},
        COMPREPLY=($(compgen -P "$done_part" -W "$fields" -- "${cur##*,}"))
        compopt -o nospace 2>/dev/null
        return
        ;;
    esac
    if [[ $cur != -* ]]; then
      compopt -o filenames 2>/dev/null
      COMPREPLY=($(compgen -f -- "$cur"))
      return
    fi
  else
    case $prev in
      -o | --output | --summary-json)
        compopt -o filenames 2>/dev/null
        COMPREPLY=($(compgen -f -- "$cur"))
        return
        ;;
      --cache)
        # The folder may be left out: an option may follow.
        if [[ $cur != -* ]]; then
          compopt -o filenames 2>/dev/null
          COMPREPLY=($(compgen -d -- "$cur"))
          return
        fi
        ;;
      --subjects | --departments | --user-agent | --connect-timeout | --jobs | --wait | --retries | \
        --max-page-size | --*=)
        return
        ;;
    esac
    if [[ $cur != -* ]]; then
      ((COMP_CWORD == 1)) && COMPREPLY=($(compgen -W diff -- "$cur"))
      return
    fi
  fi
  local options
  options=$("${help_command[@]}" --help 2>/dev/null | sed -n 's/^  \(-[^ ]*\).*/\1/p' | tr ',' ' ')
  COMPREPLY=($(compgen -W "$options" -- "$cur"))
}
complete -F _zelkor_cli zelkor-cli
