# bash completion for zelkor-cli and its diff, export and history commands.
# The options are read from the program's own --help (and diff --help, export
# --help, history COMMAND --help), so they never fall behind it; --format, --key, --field and
# the paths are completed with their values.
_zelkor_cli_fields="course coursecode department departmentcode subject subjectcode division
                    divisioncode divisionscode classname classsection year semester instructor
                    students school time location callnumber"

# --key takes a comma-separated list of fields: completes the last one.
_zelkor_cli_keys() {
  local done_part=
  [[ $cur == *,* ]] && done_part=${cur%,*},
  COMPREPLY=($(compgen -P "$done_part" -W "$_zelkor_cli_fields" -- "${cur##*,}"))
  compopt -o nospace 2>/dev/null
}

_zelkor_cli() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
  local help_command=("${COMP_WORDS[0]}")
  COMPREPLY=()
  # history and diff are only commands as the first argument; history's own
  # command comes second.
  if ((COMP_CWORD > 1)) && [[ ${COMP_WORDS[1]} == history ]]; then
    local sub=${COMP_WORDS[2]}
    if ((COMP_CWORD == 2)); then
      [[ $cur != -* ]] && COMPREPLY=($(compgen -W "list export diff trend import delete metadata" -- "$cur")) && return
      help_command+=(history)
    else
      help_command+=(history "$sub")
      case $prev in
        --format)
          case $sub in
            list) COMPREPLY=($(compgen -W "text csv json" -- "$cur")) ;;
            export) COMPREPLY=($(compgen -W "harvest xlsx csv jsonl" -- "$cur")) ;;
            diff) COMPREPLY=($(compgen -W "human csv" -- "$cur")) ;;
            metadata) COMPREPLY=($(compgen -W "datasette markdown" -- "$cur")) ;;
            *) COMPREPLY=($(compgen -W "text csv json" -- "$cur")) ;;
          esac
          return
          ;;
        --key)
          _zelkor_cli_keys
          return
          ;;
        --field)
          COMPREPLY=($(compgen -W "$_zelkor_cli_fields" -- "$cur"))
          return
          ;;
        --history-file | -o | --output)
          compopt -o filenames 2>/dev/null
          COMPREPLY=($(compgen -f -- "$cur"))
          return
          ;;
        --subject | --department | --section | --at | --subjects | --departments | --encoding)
          return
          ;;
      esac
      if [[ $cur != -* ]]; then
        if [[ $sub == import ]]; then
          compopt -o filenames 2>/dev/null
          COMPREPLY=($(compgen -f -- "$cur"))
        fi
        return
      fi
    fi
  elif ((COMP_CWORD > 1)) && [[ ${COMP_WORDS[1]} == export ]]; then
    help_command+=(export)
    case $prev in
      --format)
        COMPREPLY=($(compgen -W "xlsx csv jsonl" -- "$cur"))
        return
        ;;
      --encoding)
        return
        ;;
    esac
    if [[ $cur != -* ]]; then
      compopt -o filenames 2>/dev/null
      COMPREPLY=($(compgen -f -- "$cur"))
      return
    fi
  elif ((COMP_CWORD > 1)) && [[ ${COMP_WORDS[1]} == diff ]]; then
    help_command+=(diff)
    case $prev in
      --format)
        COMPREPLY=($(compgen -W "human csv" -- "$cur"))
        return
        ;;
      --key)
        _zelkor_cli_keys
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
      -o | --output | --summary-json | --history-file | --config)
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
      --wait)
        [[ auto == "$cur"* ]] && COMPREPLY=(auto)
        return
        ;;
      --subjects | --departments | --user-agent | --connect-timeout | --jobs | --retries | \
        --max-page-size | --from | --contact | --*=)
        return
        ;;
    esac
    if [[ $cur != -* ]]; then
      ((COMP_CWORD == 1)) && COMPREPLY=($(compgen -W "diff export history" -- "$cur"))
      return
    fi
  fi
  local options
  options=$("${help_command[@]}" --help 2>/dev/null | sed -n 's/^  \(-[^ ]*\).*/\1/p' | tr ',' ' ')
  COMPREPLY=($(compgen -W "$options" -- "$cur"))
}
complete -F _zelkor_cli zelkor-cli
