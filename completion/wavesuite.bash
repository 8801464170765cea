# Bash completion for fmtmend, slicepcm and playspan (and FMTMEND, SLICEPCM
# and PLAYSPAN): the options where a command takes them, and the names of
# *.wav files in any letter case, with folders to go down into.

# The WAV files and folders that start with cur.
_wavesuite_wav_names()
{
    local cur=$1 IFS=$'\n'
    compopt -o filenames 2>/dev/null
    COMPREPLY+=($(compgen -d -- "$cur"))
    COMPREPLY+=($(compgen -f -X '!*.[Ww][Aa][Vv]' -- "$cur"))
}

# The options given, offered in the letter case the user began with.
_wavesuite_options()
{
    local cur=$1
    shift
    local options="$*"
    if [[ $cur == *[a-z]* ]]; then
        options=${options,,}
    fi
    COMPREPLY+=($(compgen -W "$options" -- "$cur"))
}

_wavesuite()
{
    local cur=${COMP_WORDS[COMP_CWORD]}
    local command=${1##*/}
    COMPREPLY=()
    case ${command,,} in
    fmtmend)
        # One WAV file.
        ((COMP_CWORD == 1)) && _wavesuite_wav_names "$cur"
        ;;
    slicepcm)
        # [/B|/F|/M|/U] SOURCE OUTPUT TIME: the option only first, in
        # either form ("/" or "-"); TIME takes no completion.
        local at=$COMP_CWORD
        if ((COMP_CWORD > 1)) && [[ ${COMP_WORDS[1]} == [/-]* ]]; then
            ((at--))
        fi
        if ((COMP_CWORD == 1)) && [[ $cur == [/-]* ]]; then
            _wavesuite_options "$cur" /B /F /M /U -B -F -M -U
        elif ((COMP_CWORD == 1)); then
            _wavesuite_options "$cur" /B /F /M /U
            _wavesuite_wav_names "$cur"
        elif ((at == 1 || at == 2)); then
            _wavesuite_wav_names "$cur"
        fi
        ;;
    playspan)
        # It lists the folder it runs in; /CD is its one option.
        ((COMP_CWORD == 1)) && _wavesuite_options "$cur" /CD
        ;;
    esac
    return 0
}

complete -F _wavesuite fmtmend slicepcm playspan FMTMEND SLICEPCM PLAYSPAN
