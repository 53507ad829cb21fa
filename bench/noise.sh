# Sourced by the benches that time a long run less a short one: such a difference is a figure only when
# it stands clear of the runs' own spread. On a busy host the spread of three runs can be larger than
# the work being timed, and a median difference inside it may even be negative: that is no measurement.

# The median of the numbers given.
median_of() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# The highest of the numbers given less the lowest.
spread_of() { printf '%s\n' "$@" | sort -g | sed -n '1p;$p' | paste -sd' ' | awk '{ print $NF - $1 }'; }
# "<difference> <noise>" of two quoted lists of samples: the median of the long runs less the median of
# the short ones, and the noise: the spread of each list, added.
difference_and_noise() {
  local short=($1) long=($2)
  awk -v a="$(median_of "${long[@]}")" -v b="$(median_of "${short[@]}")" -v x="$(spread_of "${long[@]}")" \
      -v y="$(spread_of "${short[@]}")" 'BEGIN { printf "%.6f %.6f\n", a - b, x + y }'
}

# The difference of two sample lists divided by `per` (and by `scale`, default 1), or "-" when the
# difference is not above zero and above the noise.
per_unit_or_dash() {
  local d n
  read -r d n <<<"$(difference_and_noise "$1" "$2")"
  awk -v d="$d" -v n="$n" -v per="$3" -v scale="${4:-1}" \
    'BEGIN { if (d > 0 && d > n) printf "%.4f\n", d / per / scale; else print "-" }'
}

# True when the list of figures given holds no "-".
all_measured() { local f; for f in "$@"; do [ "$f" != - ] || return 1; done; }

# A figure in a format, or the words that say it could not be measured.
figure() {
  if [ "$2" = - ]; then
    echo "cannot be measured (the difference lies within the runs' spread)"
  else
    awk -v v="$2" -v f="$1" 'BEGIN { printf f, v }'
  fi
}
