#!/usr/bin/env bash
# Includes point one way: a folder of src/ may include headers of its own folder and of the
# folders before it in this order, never of one after it.
set -u
ORDER=(privhelper util i18n settings log model catalogue transport fwup workflow main app cli)
src="$ATCONFIG_SOURCE_DIR/src"
declare -A rank
for i in "${!ORDER[@]}"; do rank[${ORDER[$i]}]=$i; done
fail=0
for dir in "$src"/*/; do
  d=$(basename "$dir")
  if [ -z "${rank[$d]+x}" ]; then echo "src/$d is not in the layer order: add it to $0"; fail=1; continue; fi
  while IFS=: read -r file line inc; do
    target=${inc#*\"}; target=${target%%/*}
    [ -n "${rank[$target]+x}" ] || continue
    if (( rank[$target] > rank[$d] )); then
      echo "${file#"$ATCONFIG_SOURCE_DIR"/}:$line includes a header of src/$target, which sits above src/$d"
      fail=1
    fi
  done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[a-z0-9]+/' "$dir")
done
[ $fail = 0 ] && echo "includes follow the layer order: ${ORDER[*]}"
exit $fail
