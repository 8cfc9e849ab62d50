# fish completion for zelkor-cli and its diff, export and history commands: the
# options, the values of --format, --key and --field, file names for the
# output, the harvests and the history, folders for --cache. The test beside
# the bash completion checks that every option of --help, diff --help, export
# --help and history COMMAND --help is named here.

# diff and history are only commands as the first argument.
function __zelkor_cli_in_diff
    set -l words (commandline -opc)
    test (count $words) -ge 2; and test "$words[2]" = diff
end

function __zelkor_cli_in_export
    set -l words (commandline -opc)
    test (count $words) -ge 2; and test "$words[2]" = export
end

function __zelkor_cli_in_history
    set -l words (commandline -opc)
    test (count $words) -ge 2; and test "$words[2]" = history
end

# history's own command, the second argument: "" while there is none.
function __zelkor_cli_history_is
    set -l words (commandline -opc)
    test (count $words) -ge 3; and test "$words[2]" = history; and contains -- "$words[3]" $argv
end

function __zelkor_cli_history_needs_command
    set -l words (commandline -opc)
    test (count $words) -eq 2; and test "$words[2]" = history
end

function __zelkor_cli_first_argument
    test (count (commandline -opc)) -eq 1
end

complete -c zelkor-cli -f

complete -c zelkor-cli -n __zelkor_cli_first_argument -a diff -d 'compare two harvests section by section'
complete -c zelkor-cli -n __zelkor_cli_first_argument -a export -d 'a harvest for spreadsheets: XLSX, UTF-8 CSV or JSON Lines'
complete -c zelkor-cli -n __zelkor_cli_first_argument -a history -d 'the history of harvests'

set -l crawl 'not __zelkor_cli_in_diff; and not __zelkor_cli_in_export; and not __zelkor_cli_in_history'
complete -c zelkor-cli -n $crawl -s h -l help -d 'print the help and exit'
complete -c zelkor-cli -n $crawl -s V -l version -d 'print the version and exit'
complete -c zelkor-cli -n $crawl -l subjects -x -d 'URL of the subject index (a folder listing)'
complete -c zelkor-cli -n $crawl -l departments -x -d 'base URL of the department pages'
complete -c zelkor-cli -n $crawl -s o -l output -r -F -d 'CSV file to write; - for standard output'
complete -c zelkor-cli -n $crawl -s q -l quiet -d 'print no status lines'
complete -c zelkor-cli -n $crawl -l verbose -d 'print each request on standard error'
complete -c zelkor-cli -n $crawl -l max-page-size -x -d 'abandon a page larger than this many bytes'
complete -c zelkor-cli -n $crawl -l retries -x -d 'try a transfer up to N more times'
complete -c zelkor-cli -n $crawl -l wait -x -a 'auto' -d 'wait at least SECONDS between requests, or auto[:MAX]'
complete -c zelkor-cli -n $crawl -l compressed -d 'ask for compressed pages'
complete -c zelkor-cli -n $crawl -l from -x -d 'send a From header with this e-mail address'
complete -c zelkor-cli -n $crawl -l contact -x -d 'add (+URL) to the User-Agent'
complete -c zelkor-cli -n $crawl -l robots -d "obey the bulletin's robots.txt"
complete -c zelkor-cli -n $crawl -l cache -x -a '(__fish_complete_directories)' -d 'keep every page in folder DIR (default: ~/.cache/zelkor/pages)'
complete -c zelkor-cli -n $crawl -l summary-json -r -F -d 'write a JSON summary to PATH at the end'
complete -c zelkor-cli -n $crawl -l offline -d 'take every page from the --cache folder'
complete -c zelkor-cli -n $crawl -l connect-timeout -x -d 'give up on a connection after SECONDS'
complete -c zelkor-cli -n $crawl -l user-agent -x -d 'the User-Agent header'
complete -c zelkor-cli -n $crawl -l jobs -x -d 'fetch up to N pages at once'
complete -c zelkor-cli -n $crawl -l history -d 'record the harvest in the history of harvests'
complete -c zelkor-cli -n $crawl -l history-file -r -F -d 'record it in this history file'
complete -c zelkor-cli -n $crawl -l config -r -F -d 'read options from FILE, one name = value a line'

set -l fields course coursecode department departmentcode subject subjectcode division divisioncode \
    divisionscode classname classsection year semester instructor students school time location callnumber
complete -c zelkor-cli -n __zelkor_cli_in_diff -s h -l help -d 'print the help of diff and exit'
complete -c zelkor-cli -n __zelkor_cli_in_diff -l key -x -a "(__fish_append , $fields)" -d 'fields that identify a section'
complete -c zelkor-cli -n __zelkor_cli_in_diff -l format -x -a 'human\t"a summary" csv\t"one row per changed field"' -d 'what to print'
complete -c zelkor-cli -n __zelkor_cli_in_diff -s q -l quiet -d 'print nothing when nothing changed'
complete -c zelkor-cli -n __zelkor_cli_in_diff -F -d 'harvest'

complete -c zelkor-cli -n __zelkor_cli_in_export -s h -l help -d 'print the help of export and exit'
complete -c zelkor-cli -n __zelkor_cli_in_export -s o -l output -r -F -d 'the export; - for standard output'
complete -c zelkor-cli -n __zelkor_cli_in_export -l format -x -a 'xlsx\t"a workbook" csv\t"UTF-8 CSV with a header" jsonl\t"JSON Lines"' -d 'what to write'
complete -c zelkor-cli -n __zelkor_cli_in_export -l encoding -x -d 'the harvest\'s encoding (an iconv name)'
complete -c zelkor-cli -n __zelkor_cli_in_export -l no-formula-guard -d 'CSV: no leading quote before formula-looking cells'
complete -c zelkor-cli -n __zelkor_cli_in_export -F -d 'harvest'

complete -c zelkor-cli -n __zelkor_cli_history_needs_command -a 'list\t"one line per harvest" export\t"write the CSV file of a harvest" diff\t"compare two harvests" trend\t"a subject or a section over the harvests" import\t"record an earlier harvest\'s CSV file" delete\t"remove harvests from the history" metadata\t"what the tables, views and columns hold"'
complete -c zelkor-cli -n __zelkor_cli_in_history -s h -l help -d 'print the help and exit'
complete -c zelkor-cli -n __zelkor_cli_in_history -l history-file -r -F -d 'the history\'s SQLite file'
complete -c zelkor-cli -n '__zelkor_cli_history_is list' -l format -x -a 'text csv json' -d 'what to print'
complete -c zelkor-cli -n '__zelkor_cli_history_is list' -l complete -d 'only the harvests that ran whole'
complete -c zelkor-cli -n '__zelkor_cli_history_is list' -l subjects -x -d 'only the harvests of this bulletin'
complete -c zelkor-cli -n '__zelkor_cli_history_is export' -s o -l output -r -F -d 'write to this file'
complete -c zelkor-cli -n '__zelkor_cli_history_is export' -l format -x -a 'harvest\t"the CSV file byte for byte" xlsx\t"a workbook" csv\t"UTF-8 CSV with a header" jsonl\t"JSON Lines"' -d 'what to write'
complete -c zelkor-cli -n '__zelkor_cli_history_is export' -l encoding -x -d 'the harvest\'s encoding (an iconv name)'
complete -c zelkor-cli -n '__zelkor_cli_history_is export' -l no-formula-guard -d 'CSV: no leading quote before formula-looking cells'
complete -c zelkor-cli -n '__zelkor_cli_history_is diff' -l key -x -a "(__fish_append , $fields)" -d 'fields that identify a section'
complete -c zelkor-cli -n '__zelkor_cli_history_is diff' -l format -x -a 'human\t"a summary" csv\t"one row per changed field"' -d 'what to print'
complete -c zelkor-cli -n '__zelkor_cli_history_is diff' -s q -l quiet -d 'print nothing when nothing changed'
complete -c zelkor-cli -n '__zelkor_cli_history_is diff' -l complete -d 'last and last~N count only the harvests that ran whole'
complete -c zelkor-cli -n '__zelkor_cli_history_is diff' -l subjects -x -d 'last and last~N count only the harvests of this bulletin'
complete -c zelkor-cli -n '__zelkor_cli_history_is delete' -s y -l yes -d 'delete without asking'
complete -c zelkor-cli -n '__zelkor_cli_history_is metadata' -l format -x -a 'datasette markdown' -d 'what to print'
complete -c zelkor-cli -n '__zelkor_cli_history_is trend' -l subject -x -d 'a subject code'
complete -c zelkor-cli -n '__zelkor_cli_history_is trend' -l section -x -d 'YEAR/SEMESTER/SUBJECTCODE/COURSECODE/DIVISIONSCODE/CLASSSECTION'
complete -c zelkor-cli -n '__zelkor_cli_history_is trend' -l field -x -a "$fields" -d 'the field --section follows'
complete -c zelkor-cli -n '__zelkor_cli_history_is trend' -l department -x -d 'a department code'
complete -c zelkor-cli -n '__zelkor_cli_history_is trend' -l total -d 'every section of the bulletin'
complete -c zelkor-cli -n '__zelkor_cli_history_is trend' -l subjects -x -d 'only the harvests of this bulletin'
complete -c zelkor-cli -n '__zelkor_cli_history_is trend' -l format -x -a 'text csv json' -d 'what to print'
complete -c zelkor-cli -n '__zelkor_cli_history_is import' -l at -x -d 'when it was harvested'
complete -c zelkor-cli -n '__zelkor_cli_history_is import' -l subjects -x -d 'the subjects URL it was harvested from'
complete -c zelkor-cli -n '__zelkor_cli_history_is import' -l departments -x -d 'the departments URL it was harvested from'
complete -c zelkor-cli -n '__zelkor_cli_history_is import' -l again -d 'import it even when a harvest holds the same file at the same time'
complete -c zelkor-cli -n '__zelkor_cli_history_is import' -F -d 'harvest'
