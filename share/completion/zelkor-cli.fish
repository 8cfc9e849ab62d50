# fish completion for zelkor-cli and its diff command: the options, the values
# of --format and --key, file names for the output and the harvests, folders
# for --cache. The test beside the bash completion checks that every option of
# --help and diff --help is named here.

# diff is only a command as the first argument.
function __zelkor_cli_in_diff
    set -l words (commandline -opc)
    test (count $words) -ge 2; and test "$words[2]" = diff
end

function __zelkor_cli_first_argument
    test (count (commandline -opc)) -eq 1
end

complete -c zelkor-cli -f

complete -c zelkor-cli -n __zelkor_cli_first_argument -a diff -d 'compare two harvests section by section'

set -l crawl 'not __zelkor_cli_in_diff'
complete -c zelkor-cli -n $crawl -s h -l help -d 'print the help and exit'
complete -c zelkor-cli -n $crawl -s V -l version -d 'print the version and exit'
complete -c zelkor-cli -n $crawl -l subjects -x -d 'URL of the subject index (a folder listing)'
complete -c zelkor-cli -n $crawl -l departments -x -d 'base URL of the department pages'
complete -c zelkor-cli -n $crawl -s o -l output -r -F -d 'CSV file to write; - for standard output'
complete -c zelkor-cli -n $crawl -s q -l quiet -d 'print no status lines'
complete -c zelkor-cli -n $crawl -l verbose -d 'print each request on standard error'
complete -c zelkor-cli -n $crawl -l max-page-size -x -d 'abandon a page larger than this many bytes'
complete -c zelkor-cli -n $crawl -l retries -x -d 'try a transfer up to N more times'
complete -c zelkor-cli -n $crawl -l wait -x -d 'wait at least SECONDS between requests'
complete -c zelkor-cli -n $crawl -l cache -x -a '(__fish_complete_directories)' -d 'keep every page in folder DIR (default: the window\'s)'
complete -c zelkor-cli -n $crawl -l summary-json -r -F -d 'write a JSON summary to PATH at the end'
complete -c zelkor-cli -n $crawl -l offline -d 'take every page from the --cache folder'
complete -c zelkor-cli -n $crawl -l connect-timeout -x -d 'give up on a connection after SECONDS'
complete -c zelkor-cli -n $crawl -l user-agent -x -d 'the User-Agent header'
complete -c zelkor-cli -n $crawl -l jobs -x -d 'fetch up to N pages at once'

set -l fields course coursecode department departmentcode subject subjectcode division divisioncode \
    divisionscode classname classsection year semester instructor students school time location callnumber
complete -c zelkor-cli -n __zelkor_cli_in_diff -s h -l help -d 'print the help of diff and exit'
complete -c zelkor-cli -n __zelkor_cli_in_diff -l key -x -a "(__fish_append , $fields)" -d 'fields that identify a section'
complete -c zelkor-cli -n __zelkor_cli_in_diff -l format -x -a 'human\t"a summary" csv\t"one row per changed field"' -d 'what to print'
complete -c zelkor-cli -n __zelkor_cli_in_diff -F -d 'harvest'
